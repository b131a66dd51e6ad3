import { type SelectedVideo, useAppStore } from "@/app/appStore";
import { runAnalysisPipeline } from "./runAnalysisPipeline";

export interface AnalysisRequest {
  videoInfo: SelectedVideo;
  /** Seconds of the whole video. */
  trimStartSec: number;
  trimEndSec: number;
}

/** Starts a run without waiting for it; its outcome ends up in the app store, never at the caller. */
export function startAnalysis(request: AnalysisRequest): void {
  const app = useAppStore.getState();
  app.analysisAbortController?.abort();
  app.resetAnalysisState();
  const controller = new AbortController();
  app.setAnalysisAbortController(controller);
  void runAnalysisPipeline(request, controller.signal);
}

/** Asks the running analysis to stop; it ends at its next check or at once during a proxy request. */
export function cancelAnalysis(): void {
  useAppStore.getState().analysisAbortController?.abort();
}
