import type { OutputLanguage, TemplateSettings } from "@/model/settings";
import type { Chapter, Step } from "@/model/manual";
import type { HostPicture, StepPicture } from "./stepPicture";

/** What every document composer receives. */
export interface ComposerInput {
  title: string;
  chapters: readonly Chapter[];
  /**
   * The rendered step image per image id, collected once per export and
   * shared by every format; a step whose id is absent prints without a
   * picture.
   */
  images: Readonly<Record<string, StepPicture>>;
  /** As stored; each composer normalises it itself. */
  templateSettings: TemplateSettings;
  outputLanguage: OutputLanguage;
  /** The running build's version as the host states it; the page's own when absent. */
  appVersion?: string;
}

/** A composer's file, with stand-ins where the host is to put the pictures the page does not hold. */
export interface ComposedFile {
  bytes: Uint8Array;
  pictures: HostPicture[];
}

export interface ComposedDocument extends ComposedFile {
  mimeType: string;
}

/** The step's picture, or undefined when it prints without one. */
export function stepImage(input: ComposerInput, step: Step): StepPicture | undefined {
  return step.imageId && Object.hasOwn(input.images, step.imageId) ? input.images[step.imageId] : undefined;
}

/** Every step of the manual in print order, with its chapter. */
export function* printedSteps(chapters: readonly Chapter[]) {
  for (const chapter of chapters) for (const step of chapter.steps) yield { chapter, step };
}
