import type { Chapter, Step } from "@/model/manual";

/**
 * The image ids the host reports it left out: a save, of the archive, because
 * their file was not there; a load, of the editor, because their entry did not
 * read as a picture: `{"skipped_images": [{"image_id", "is_candidate"}]}`.
 * A reply of another shape (an older host answered null) names none.
 */
export function leftOutImageIds(reply: unknown): string[] {
  return leftOutEntries(reply).map((entry) => entry.imageId);
}

/** The candidate images among those the host reports it left out. */
export function leftOutCandidateIds(reply: unknown): Set<string> {
  return new Set(leftOutEntries(reply).flatMap((entry) => (entry.isCandidate ? [entry.imageId] : [])));
}

function leftOutEntries(reply: unknown): { imageId: string; isCandidate: boolean }[] {
  if (typeof reply !== "object" || reply === null) return [];
  const skipped = (reply as { skipped_images?: unknown }).skipped_images;
  if (!Array.isArray(skipped)) return [];
  return skipped.flatMap((entry: unknown) => {
    if (typeof entry !== "object" || entry === null) return [];
    const { image_id: id, is_candidate: isCandidate } = entry as { image_id?: unknown; is_candidate?: unknown };
    return typeof id === "string" ? [{ imageId: id, isCandidate: isCandidate === true }] : [];
  });
}

/** One step that was saved or opened without its own picture, as the notice names it. */
export interface StepWithoutImage {
  chapterNumber: number;
  stepNumber: number;
  stepTitle: string;
}

function stepsWhere(chapters: readonly Chapter[], chosen: (step: Step) => boolean): StepWithoutImage[] {
  const steps: StepWithoutImage[] = [];
  chapters.forEach((chapter, c) =>
    chapter.steps.forEach((step, s) => {
      if (chosen(step)) steps.push({ chapterNumber: c + 1, stepNumber: s + 1, stepTitle: step.stepTitle });
    }),
  );
  return steps;
}

/** The steps whose own image is among those the save or the load left out, in manual order. */
export function stepsWithoutImage(reply: unknown, chapters: readonly Chapter[]): StepWithoutImage[] {
  const leftOut = new Set(leftOutImageIds(reply));
  if (leftOut.size === 0) return [];
  return stepsWhere(chapters, (step) => step.imageId !== "" && leftOut.has(step.imageId));
}

/** The steps that list any of these candidates, in manual order. */
export function stepsListingCandidates(chapters: readonly Chapter[], candidates: ReadonlySet<string>): StepWithoutImage[] {
  if (candidates.size === 0) return [];
  return stepsWhere(chapters, (step) => step.candidateImageIds.some((id) => candidates.has(id)));
}

/**
 * The chapters with these candidates taken off every step's list, so that a
 * manual never lists a picture its archive does not hold. Chapters and steps
 * that list none of them are the same objects; with nothing to take off, the
 * same array.
 */
export function withoutCandidates(chapters: Chapter[], candidates: ReadonlySet<string>): Chapter[] {
  if (candidates.size === 0) return chapters;
  let changed = false;
  const kept = chapters.map((chapter) => {
    if (!chapter.steps.some((step) => step.candidateImageIds.some((id) => candidates.has(id)))) return chapter;
    changed = true;
    return {
      ...chapter,
      steps: chapter.steps.map((step) =>
        step.candidateImageIds.some((id) => candidates.has(id))
          ? { ...step, candidateImageIds: step.candidateImageIds.filter((id) => !candidates.has(id)) }
          : step,
      ),
    };
  });
  return changed ? kept : chapters;
}
