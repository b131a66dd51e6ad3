import type { OutputLanguage, TemplateSettings } from "@/model/settings";
import type { Chapter, Step } from "@/model/manual";

/** What every document composer receives. */
export interface ComposerInput {
  title: string;
  chapters: readonly Chapter[];
  /**
   * The rendered step image's PNG bytes per image id, read once per export
   * and shared by every format; a step whose id is absent prints without a
   * picture.
   */
  images: Readonly<Record<string, Uint8Array>>;
  /** As stored; each composer normalises it itself. */
  templateSettings: TemplateSettings;
  outputLanguage: OutputLanguage;
}

export interface ComposedDocument {
  bytes: Uint8Array;
  mimeType: string;
}

/** The PNG bytes of the step's image, or undefined when it prints without one. */
export function stepImage(input: ComposerInput, step: Step): Uint8Array | undefined {
  return step.imageId && Object.hasOwn(input.images, step.imageId) ? input.images[step.imageId] : undefined;
}

/** Every step of the manual in print order, with its chapter. */
export function* printedSteps(chapters: readonly Chapter[]) {
  for (const chapter of chapters) for (const step of chapter.steps) yield { chapter, step };
}
