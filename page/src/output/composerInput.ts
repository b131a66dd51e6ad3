import type { OutputLanguage, TemplateSettings } from "@/model/settings";
import type { Chapter } from "@/model/manual";

/** What every document composer receives. */
export interface ComposerInput {
  title: string;
  chapters: readonly Chapter[];
  /** Rendered PNG data URL per image id; a step whose id is absent prints without a picture. */
  imageDataUrls: Readonly<Record<string, string>>;
  /** As stored; each composer normalises it itself. */
  templateSettings: TemplateSettings;
  outputLanguage: OutputLanguage;
}

export interface ComposedDocument {
  bytes: Uint8Array;
  mimeType: string;
}

/** Every step of the manual in print order, with its chapter. */
export function* printedSteps(chapters: readonly Chapter[]) {
  for (const chapter of chapters) for (const step of chapter.steps) yield { chapter, step };
}
