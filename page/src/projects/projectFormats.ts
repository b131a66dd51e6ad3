import type { ImageEntry } from "@/bridge";
import type { SelectedVideo } from "@/state/appStore";
import type { Annotation, CropRect } from "@/model/annotation";
import type { Chapter, Step } from "@/model/manual";
import { screenshotFilePath } from "@/services/screenshotCache";

/**
 * The stored forms of a manual: the project document ("project.json", with
 * its metadata also as "meta.json"), the project index ("projects.json") and
 * the autosave file ("temp_edit.json"). The host keeps these texts as the
 * page hands them over, and reads a few members itself when it imports an
 * archive, so member names, nesting and order are fixed.
 *
 * Every object below is built member by member in its stored order; a member
 * whose value is undefined is left out by the JSON writer.
 */

export const STORED_APP_VERSION = "1.0.0";
export const UNTITLED_PROJECT = "Untitled";

export interface SavedVideoInfo {
  filename: string;
  duration_sec: number;
  resolution: string;
  trim_start_sec: number;
  trim_end_sec: number;
}

export interface ProjectMetadata {
  app_version: string;
  processed_at: string;
  video_info: SavedVideoInfo;
}

export interface SavedStep {
  id: string;
  step_title: string;
  goal: string;
  actions: string[];
  notes: string[];
  image_id: string;
  image_time: string;
  is_manual: boolean;
  candidate_image_ids: string[];
  annotations: Annotation[];
  crop_rect?: CropRect;
  ui_element_type?: string;
  target_description?: string;
}

export interface SavedChapter {
  id: string;
  chapter_title: string;
  chapter_goal: string;
  steps: SavedStep[];
}

export interface ProjectDocument {
  metadata: ProjectMetadata;
  meta: { title: string };
  chapters: SavedChapter[];
}

export interface ProjectIndexEntry {
  id: string;
  title: string;
  video_filename: string;
  chapter_count: number;
  step_count: number;
  created_at: string;
  updated_at: string;
}

/** Other top-level members of a stored index are carried along when the page writes it back. */
export interface ProjectIndex {
  projects: ProjectIndexEntry[];
  [member: string]: unknown;
}

export interface AutosaveAppState {
  current_project_id: string | null;
  session_id: string | null;
  screenshot_dir: string | null;
  video_filename: string;
  duration_sec: number;
  resolution: string;
  trim_start_sec: number;
  trim_end_sec: number;
}

export interface AutosaveDocument {
  project_data: ProjectDocument;
  app_state: AutosaveAppState;
}

/** What a save or an autosave writes, taken from the stores at one moment. */
export interface ManualSnapshot {
  title: string;
  chapters: Chapter[];
  video: SelectedVideo | null;
  trimStartSec: number;
  trimEndSec: number;
}

/** Compact JSON: no white space, non-ASCII characters as themselves, undefined members left out. */
export function toJsonText(value: unknown): string {
  return JSON.stringify(value);
}

/** ISO 8601 in UTC with milliseconds and "Z", the form every stored time takes. */
export function storedTime(at: Date): string {
  return at.toISOString();
}

export function toSavedStep(step: Step): SavedStep {
  return {
    id: step.id,
    step_title: step.stepTitle,
    goal: step.goal,
    actions: step.actions,
    notes: step.notes,
    image_id: step.imageId,
    image_time: step.imageTime,
    is_manual: step.isManual,
    candidate_image_ids: step.candidateImageIds,
    annotations: step.annotations,
    // A crop or hint without value is no crop or hint, and then no member at all.
    crop_rect: step.cropRect ?? undefined,
    ui_element_type: step.uiElementType ?? undefined,
    target_description: step.targetDescription ?? undefined,
  };
}

export function toSavedChapter(chapter: Chapter): SavedChapter {
  return {
    id: chapter.id,
    chapter_title: chapter.chapterTitle,
    chapter_goal: chapter.chapterGoal,
    steps: chapter.steps.map(toSavedStep),
  };
}

export function savedVideoInfo(snapshot: ManualSnapshot): SavedVideoInfo {
  return {
    filename: snapshot.video?.filename ?? "",
    duration_sec: snapshot.video?.durationSec ?? 0,
    resolution: snapshot.video?.resolution ?? "",
    trim_start_sec: snapshot.trimStartSec,
    trim_end_sec: snapshot.trimEndSec,
  };
}

export function buildProjectMetadata(snapshot: ManualSnapshot, processedAt: Date): ProjectMetadata {
  return {
    app_version: STORED_APP_VERSION,
    processed_at: storedTime(processedAt),
    video_info: savedVideoInfo(snapshot),
  };
}

export function buildProjectDocument(snapshot: ManualSnapshot, metadata: ProjectMetadata): ProjectDocument {
  return {
    metadata,
    meta: { title: snapshot.title },
    chapters: snapshot.chapters.map(toSavedChapter),
  };
}

/** The page state a restore needs besides the manual; null-able members are written as null. */
export interface AutosaveSessionState {
  currentProjectId: string | null;
  sessionId: string | null;
  screenshotDir: string | null;
}

export function buildAutosaveDocument(
  snapshot: ManualSnapshot,
  session: AutosaveSessionState,
  at: Date,
): AutosaveDocument {
  const video = savedVideoInfo(snapshot);
  return {
    project_data: buildProjectDocument(snapshot, buildProjectMetadata(snapshot, at)),
    app_state: {
      current_project_id: session.currentProjectId,
      session_id: session.sessionId,
      screenshot_dir: session.screenshotDir,
      video_filename: video.filename,
      duration_sec: video.duration_sec,
      resolution: video.resolution,
      trim_start_sec: video.trim_start_sec,
      trim_end_sec: video.trim_end_sec,
    },
  };
}

export function countSteps(chapters: readonly { steps: readonly unknown[] }[]): number {
  return chapters.reduce((sum, chapter) => sum + chapter.steps.length, 0);
}

/** The index entry of a save; `createdAt` is the existing entry's, or the save time for a new one. */
export function buildIndexEntry(
  projectId: string,
  snapshot: ManualSnapshot,
  createdAt: string,
  updatedAt: string,
): ProjectIndexEntry {
  return {
    id: projectId,
    title: snapshot.title || UNTITLED_PROJECT,
    video_filename: snapshot.video?.filename ?? "",
    chapter_count: snapshot.chapters.length,
    step_count: countSteps(snapshot.chapters),
    created_at: createdAt,
    updated_at: updatedAt,
  };
}

/**
 * The images a save packs: each named image once, under the role it was first
 * met in (a step's own image, then its candidates, step by step). Images of
 * the session that no step names stay out of the archive.
 */
export function collectImageEntries(chapters: readonly Chapter[], screenshotDir: string): ImageEntry[] {
  const entries: ImageEntry[] = [];
  const seen = new Set<string>();
  const add = (imageId: string, isCandidate: boolean) => {
    if (!imageId || seen.has(imageId)) return;
    seen.add(imageId);
    entries.push({ image_id: imageId, source_path: screenshotFilePath(screenshotDir, imageId), is_candidate: isCandidate });
  };
  for (const chapter of chapters) {
    for (const step of chapter.steps) {
      add(step.imageId, false);
      for (const candidate of step.candidateImageIds) add(candidate, true);
    }
  }
  return entries;
}
