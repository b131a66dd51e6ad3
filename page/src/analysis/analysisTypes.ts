import type { Chapter } from "@/model/manual";

/** The manual a run produces and hands to the editor. */
export interface AnalysisResult {
  title: string;
  chapters: Chapter[];
}
