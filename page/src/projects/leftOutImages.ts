import type { Chapter } from "@/editor/manualModel";

/**
 * The image ids the host's save reports it left out of the archive (a file
 * that could not be read). The host's save answers null today, which names
 * none; a save that cannot read a step's own image fails instead.
 */
export function leftOutImageIds(_reply: unknown): string[] {
  return [];
}

/** One step that was saved without its own picture, as the notice names it. */
export interface StepWithoutImage {
  chapterNumber: number;
  stepNumber: number;
  stepTitle: string;
}

/** The steps whose own image is among those the save left out, in manual order. */
export function stepsWithoutImage(reply: unknown, chapters: readonly Chapter[]): StepWithoutImage[] {
  const leftOut = new Set(leftOutImageIds(reply));
  if (leftOut.size === 0) return [];
  const steps: StepWithoutImage[] = [];
  chapters.forEach((chapter, c) =>
    chapter.steps.forEach((step, s) => {
      if (step.imageId && leftOut.has(step.imageId)) {
        steps.push({ chapterNumber: c + 1, stepNumber: s + 1, stepTitle: step.stepTitle });
      }
    }),
  );
  return steps;
}
