import type { Chapter } from "@/model/manual";

/**
 * The image ids the host reports it left out: a save, of the archive, because
 * their file was not there; a load, of the editor, because their entry did not
 * read as a picture: `{"skipped_images": [{"image_id", "is_candidate"}]}`.
 * A reply of another shape (an older host answered null) names none.
 */
export function leftOutImageIds(reply: unknown): string[] {
  if (typeof reply !== "object" || reply === null) return [];
  const skipped = (reply as { skipped_images?: unknown }).skipped_images;
  if (!Array.isArray(skipped)) return [];
  return skipped.flatMap((entry: unknown) => {
    const id = typeof entry === "object" && entry !== null ? (entry as { image_id?: unknown }).image_id : undefined;
    return typeof id === "string" ? [id] : [];
  });
}

/** One step that was saved or opened without its own picture, as the notice names it. */
export interface StepWithoutImage {
  chapterNumber: number;
  stepNumber: number;
  stepTitle: string;
}

/** The steps whose own image is among those the save or the load left out, in manual order. */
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
