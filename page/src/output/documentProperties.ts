import { APP_NAME, APP_VERSION } from "@/model/constants";
import type { ComposerInput } from "./composerInput";
import { LANGUAGE_TAGS, languageTag, UNTITLED } from "./outputRules";
import { xmlSafeText } from "./xmlText";

// What a document says about itself: readers pick glyph forms, fallback
// fonts and proofing by the language, and list the file by its title and
// the program that made it.

/**
 * The author, creator and producer every document names: this application,
 * never a library, in the version the host states (the page's own when absent).
 */
export function documentCreator(appVersion?: string): string {
  return `${APP_NAME} ${xmlSafeText(appVersion ?? "") || APP_VERSION}`;
}

/** The document's title property: the manual title, or "Untitled" as on the cover. */
export function documentTitle(title: string): string {
  return title || UNTITLED;
}

const EAST_ASIAN_TAGS: ReadonlySet<string> = new Set([LANGUAGE_TAGS.ja, LANGUAGE_TAGS.zh, LANGUAGE_TAGS.ko]);

export interface DocumentLanguage {
  /** The language's tag, as "ja-JP". */
  tag: string;
  /** The same tag for a language written in East Asian script; absent for the others. */
  eastAsia?: string;
}

/** The tags of the output language; an unknown one counts as "ja", as the section labels do. */
export function documentLanguage(language: string): DocumentLanguage {
  const tag = languageTag(language);
  return EAST_ASIAN_TAGS.has(tag) ? { tag, eastAsia: tag } : { tag };
}

export interface DocumentProperties {
  /** The manual title, as the cover prints it. */
  title: string;
  /** The application's name and version, as the settings dialog shows them. */
  creator: string;
  /** The application's name alone. */
  application: string;
  language: DocumentLanguage;
}

/** The properties of the Word or PowerPoint file made from `input`, every text safe for XML. */
export function documentProperties(input: ComposerInput): DocumentProperties {
  return {
    title: documentTitle(xmlSafeText(input.title)),
    creator: documentCreator(input.appVersion),
    application: APP_NAME,
    language: documentLanguage(input.outputLanguage),
  };
}
