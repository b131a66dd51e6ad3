import type { Chapter } from "@/model/manual";
import { renderStepImage } from "@/annotation/stepImageRenderer";
import { getScreenshotDataUrl } from "@/services/screenshotCache";

export interface StepImages {
  /** Rendered PNG data URL per image id. */
  imageDataUrls: Record<string, string>;
  /** Titles of the steps whose picture could not be read or rendered, in manual order. */
  missingSteps: string[];
}

export interface CollectOptions {
  /** Told after each step image, with the number done and the number to do. */
  onProgress?: (done: number, total: number) => void;
  /** Cancelling stops before the next picture; what is done so far comes back. */
  signal?: AbortSignal;
}

/** Lets the window paint and take input between two pictures of a long run. */
const yieldToWindow = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Renders each image id once, with the crop and annotations of the first step
 * that shows it, one after another. A picture that fails leaves its step
 * without an image; the caller learns which steps so it can say so.
 */
export async function collectStepImages(
  sessionId: string | null | undefined,
  chapters: readonly Chapter[],
  options: CollectOptions = {},
): Promise<StepImages> {
  const result: StepImages = { imageDataUrls: {}, missingSteps: [] };
  if (!sessionId) return result;
  const firstUses = new Map<string, Chapter["steps"][number]>();
  for (const chapter of chapters) {
    for (const step of chapter.steps) {
      if (step.imageId && !firstUses.has(step.imageId)) firstUses.set(step.imageId, step);
    }
  }
  const failed = new Set<string>();
  let done = 0;
  for (const [imageId, step] of firstUses) {
    if (options.signal?.aborted) break;
    try {
      const screenshot = await getScreenshotDataUrl(sessionId, imageId);
      result.imageDataUrls[imageId] = await renderStepImage(screenshot, step.annotations ?? [], step.cropRect);
    } catch (error) {
      console.warn("[output] step image left out:", imageId, error);
      failed.add(imageId);
    }
    options.onProgress?.(++done, firstUses.size);
    await yieldToWindow();
  }
  for (const chapter of chapters) {
    for (const step of chapter.steps) {
      if (failed.has(step.imageId)) result.missingSteps.push(step.stepTitle);
    }
  }
  return result;
}
