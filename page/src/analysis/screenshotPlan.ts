import type { Step } from "@/model/manual";

// What one host request should write: each step's screenshot at its chosen
// time and its candidates around it, one image id per file.

export interface ScreenshotPlan {
  timestamps: number[];
  imageIds: string[];
}

export const CANDIDATES_PER_STEP = 9;

/**
 * For each step, its own screenshot at its time, then nine candidates
 * `intervalSec` apart centred on it, kept inside the trimmed range; each
 * step's candidate ids are set to the plan's. Times are seconds of the
 * source video.
 */
export function planScreenshots(
  steps: Step[],
  chosenTimes: number[],
  trimStartSec: number,
  trimEndSec: number,
  intervalSec: number,
): ScreenshotPlan {
  const plan: ScreenshotPlan = { timestamps: [], imageIds: [] };
  const half = Math.floor(CANDIDATES_PER_STEP / 2);
  steps.forEach((step, index) => {
    const time = chosenTimes[index] ?? trimStartSec;
    plan.timestamps.push(time);
    plan.imageIds.push(step.imageId);
    step.candidateImageIds = [];
    for (let k = 0; k < CANDIDATES_PER_STEP; k += 1) {
      const id = `${step.imageId}_c${k + 1}`;
      plan.timestamps.push(Math.max(trimStartSec, Math.min(trimEndSec, time + (k - half) * intervalSec)));
      plan.imageIds.push(id);
      step.candidateImageIds.push(id);
    }
  });
  return plan;
}

/** Takes off each step's candidate list the pictures that were not made. */
export function keepMadeCandidates(steps: Step[], made: ReadonlySet<string>): void {
  for (const step of steps) step.candidateImageIds = step.candidateImageIds.filter((id) => made.has(id));
}

/**
 * What the stable-frame search needs to know of the plan above to make its
 * screenshots on the way: the same spacing, count and range.
 */
export function screenshotPlanHint(trimStartSec: number, trimEndSec: number, intervalSec: number) {
  return {
    screenshotIntervalSec: intervalSec,
    screenshotCandidates: CANDIDATES_PER_STEP,
    screenshotEarliestSec: trimStartSec,
    screenshotLatestSec: trimEndSec,
  };
}

/** The folder of a written screenshot, cut at its last separator of either kind; undefined without one. */
export function screenshotFolderOf(path: string): string | undefined {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? undefined : path.slice(0, cut);
}
