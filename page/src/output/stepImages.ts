import type { Chapter, Step } from "@/model/manual";
import { invoke } from "@/bridge";
import { concurrencyLimit } from "@/services/concurrencyLimit";
import { drawStepPicturePng } from "./stepPictureOffThread";

export interface StepImages {
  /** The rendered step image's PNG bytes per image id. */
  images: Record<string, Uint8Array>;
  /** Titles of the steps whose picture could not be read or rendered, in manual order. */
  missingSteps: string[];
}

export interface CollectOptions {
  /** Told after each step image, with the number done and the number to do. */
  onProgress?: (done: number, total: number) => void;
  /** Cancelling stops before the next picture; what is done so far comes back. */
  signal?: AbortSignal;
}

/**
 * Reads under way at once: enough to keep the host's file reads and the
 * workers' drawing of the annotated pictures overlapping, few enough that a
 * long manual does not hold every screenshot in flight.
 */
const READS_AT_ONCE = 6;

/**
 * The step's picture as the documents print it: the file's own bytes when
 * nothing is drawn on it; else the drawing, made off the window's thread.
 */
async function stepPicture(sessionId: string, step: Step, signal: AbortSignal | undefined): Promise<Uint8Array> {
  const bytes = await invoke("read_screenshot_bytes", { sessionId, imageId: step.imageId });
  return (await drawStepPicturePng(bytes, step.annotations, step.cropRect, signal)) ?? bytes;
}

/**
 * Reads each image id once, as bytes, and draws it with the crop and
 * annotations of the first step that shows it. A picture that fails leaves
 * its step without an image; the caller learns which steps so it can say so.
 */
export async function collectStepImages(
  sessionId: string | null | undefined,
  chapters: readonly Chapter[],
  options: CollectOptions = {},
): Promise<StepImages> {
  const result: StepImages = { images: {}, missingSteps: [] };
  if (!sessionId) return result;
  const firstUses = new Map<string, Step>();
  for (const chapter of chapters) {
    for (const step of chapter.steps) {
      if (step.imageId && !firstUses.has(step.imageId)) firstUses.set(step.imageId, step);
    }
  }
  const failed = new Set<string>();
  const limit = concurrencyLimit(READS_AT_ONCE);
  let done = 0;
  await Promise.all(
    [...firstUses].map(([imageId, step]) =>
      limit(async () => {
        if (options.signal?.aborted) return;
        try {
          result.images[imageId] = await stepPicture(sessionId, step, options.signal);
        } catch (error) {
          console.warn("[output] step image left out:", imageId, error);
          failed.add(imageId);
        }
        options.onProgress?.(++done, firstUses.size);
      }),
    ),
  );
  for (const chapter of chapters) {
    for (const step of chapter.steps) {
      if (failed.has(step.imageId)) result.missingSteps.push(step.stepTitle);
    }
  }
  return result;
}
