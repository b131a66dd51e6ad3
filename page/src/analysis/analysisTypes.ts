import type { SelectedVideo } from "@/state/appStore";

/** What the user asked to analyse: the picked video and the trimmed range. */
export interface AnalysisRequest {
  videoInfo: SelectedVideo;
  /** Seconds of the whole video. */
  trimStartSec: number;
  trimEndSec: number;
}
