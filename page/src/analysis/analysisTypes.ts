import type { Chapter } from "@/editor/manualModel";

/** The manual a run produces and hands to the editor. */
export interface AnalysisResult {
  title: string;
  chapters: Chapter[];
}
