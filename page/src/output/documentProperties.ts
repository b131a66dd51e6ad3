import { APP_NAME, APP_VERSION } from "@/model/constants";
import type { OutputLanguage } from "@/model/settings";
import type { ComposerInput } from "./composerInput";
import { UNTITLED } from "./outputRules";
import { xmlSafeText } from "./xmlText";

// What a Word or PowerPoint file says about itself: readers pick glyph forms,
// fallback fonts and proofing by the language, and list the file by its title
// and the program that made it.

/** The language tag of each output language; the regions are those of the long dates. */
const LANGUAGE_TAGS: Record<OutputLanguage, string> = {
  ja: "ja-JP",
  en: "en-US",
  zh: "zh-CN",
  ko: "ko-KR",
  fr: "fr-FR",
  it: "it-IT",
  de: "de-DE",
  es: "es-ES",
  pt: "pt-BR",
};

const EAST_ASIAN: ReadonlySet<string> = new Set(["ja", "zh", "ko"]);

export interface DocumentLanguage {
  /** The language's tag, as "ja-JP". */
  tag: string;
  /** The same tag for a language written in East Asian script; absent for the others. */
  eastAsia?: string;
}

/** The tags of the output language; an unknown one counts as "ja", as the section labels do. */
export function documentLanguage(language: string): DocumentLanguage {
  const tag = LANGUAGE_TAGS[language as OutputLanguage] ?? LANGUAGE_TAGS.ja;
  return EAST_ASIAN.has(language) || !(language in LANGUAGE_TAGS) ? { tag, eastAsia: tag } : { tag };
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

/** The properties of the document made from `input`, every text safe for XML. */
export function documentProperties(input: ComposerInput): DocumentProperties {
  return {
    title: xmlSafeText(input.title) || UNTITLED,
    creator: `${APP_NAME} ${xmlSafeText(input.appVersion ?? "") || APP_VERSION}`,
    application: APP_NAME,
    language: documentLanguage(input.outputLanguage),
  };
}
