import { errorText } from "@/services/errorText";
import { useAppStore } from "@/state/appStore";
import { lateRefundsSettled } from "./analysisSession";
import type { AnalysisRequest } from "./analysisTypes";

/** How long a closing window waits for a cancelled run to refund its session. */
export const CLOSE_REFUND_LIMIT_MS = 3000;

// The run under way, until it has ended in every way (refund included).
let running: Promise<void> | null = null;

// The pipeline's code (the AI requests, the automatic annotation) loads with
// the first run, so the window's start does not wait for it.
async function runPipeline(request: AnalysisRequest, controller: AbortController): Promise<void> {
  let pipeline: typeof import("./runAnalysisPipeline");
  try {
    pipeline = await import("./runAnalysisPipeline");
  } catch (error) {
    const app = useAppStore.getState();
    if (app.analysisAbortController !== controller) return;
    app.setAnalysisError(errorText(error));
    app.setAnalysisStatus("ERROR");
    app.setAnalysisAbortController(null);
    return;
  }
  await pipeline.runAnalysisPipeline(request, controller.signal);
}

/** Starts a run without waiting for it; its outcome ends up in the app store, never at the caller. */
export function startAnalysis(request: AnalysisRequest): void {
  const app = useAppStore.getState();
  app.analysisAbortController?.abort();
  app.resetAnalysisState();
  const controller = new AbortController();
  app.setAnalysisAbortController(controller);
  const run = runPipeline(request, controller).finally(() => {
    if (running === run) running = null;
  });
  running = run;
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
