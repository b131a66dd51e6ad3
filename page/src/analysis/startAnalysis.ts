import { type SelectedVideo, useAppStore } from "@/app/appStore";

export interface AnalysisRequest {
  videoInfo: SelectedVideo;
  /** Seconds of the whole video. */
  trimStartSec: number;
  trimEndSec: number;
}

// The pipeline lands with the analysis subsystem; until then a start keeps the
// store contract (abort, reset, new controller) and ends as a failed run.
const PIPELINE_MISSING = "Analysis pipeline is not available in this build";

/** Starts a run without waiting for it; a failure ends up in the app store, never at the caller. */
export function startAnalysis(request: AnalysisRequest): void {
  const app = useAppStore.getState();
  app.analysisAbortController?.abort();
  app.resetAnalysisState();
  app.setAnalysisAbortController(new AbortController());
  console.warn("[analysis] start requested for", request.videoInfo.filename, request.trimStartSec, request.trimEndSec);
  app.setAnalysisError(PIPELINE_MISSING);
  app.setAnalysisStatus("ERROR");
  app.setAnalysisAbortController(null);
}
