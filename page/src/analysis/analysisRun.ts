import { useAppStore } from "@/state/appStore";
import { lateRefundsSettled } from "./analysisSession";

// The run under way, until it has ended in every way (refund included).
// Kept apart from the pipeline, so the window's close guard knows of the
// run without loading the pipeline's code at start-up.
let running: Promise<void> | null = null;

/** How long a closing window waits for a cancelled run to refund its session. */
export const CLOSE_REFUND_LIMIT_MS = 3000;

/** Makes `run` the run under way until it settles. */
export function trackAnalysisRun(run: Promise<void>): void {
  const tracked = run.finally(() => {
    if (running === tracked) running = null;
  });
  running = tracked;
}

/** Asks the running analysis to stop; it ends at once, refunding its session. */
export function cancelAnalysis(): void {
  useAppStore.getState().analysisAbortController?.abort();
}

export function isAnalysisRunning(): boolean {
  return running !== null;
}

/**
 * For a window about to close: cancels the run and waits until it has
 * refunded its session (a session still opening included), at most
 * `limitMs`, so a refund that hangs cannot hold the window open.
 */
export async function cancelAnalysisBeforeClose(limitMs = CLOSE_REFUND_LIMIT_MS): Promise<void> {
  const run = running;
  cancelAnalysis();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs)));
  // The run registers a late refund only as it ends, so that is looked at after it.
  const refunded = (run ?? Promise.resolve()).then(lateRefundsSettled);
  await Promise.race([refunded, limit]);
  clearTimeout(timer);
}
