import { useAppStore } from "@/state/appStore";
import { trackAnalysisRun } from "./analysisRun";
import type { AnalysisRequest } from "./analysisTypes";
import { runAnalysisPipeline } from "./runAnalysisPipeline";

/** Starts a run without waiting for it; its outcome ends up in the app store, never at the caller. */
export function startAnalysis(request: AnalysisRequest): void {
  const app = useAppStore.getState();
  app.analysisAbortController?.abort();
  app.resetAnalysisState();
  const controller = new AbortController();
  app.setAnalysisAbortController(controller);
  trackAnalysisRun(runAnalysisPipeline(request, controller.signal));
}
