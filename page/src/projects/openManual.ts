import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Manual } from "@/model/manual";
import { clearScreenshotCache } from "@/services/screenshotCache";
import { useAppStore } from "@/state/appStore";
import { autosaveNow, stopAutosaveTimer } from "./autosave";
import { useProjectNotices } from "./projectNotices";

/** What is known of the recording a manual was made from, as the saved documents keep it. */
export interface OpenedVideo {
  filename: string;
  durationSec: number;
  resolution: string;
  trimStartSec: number;
  trimEndSec: number;
}

/**
 * A manual on its way into the editor. Members left out keep what the app
 * store holds: an analysis run has set its video, session and folder already.
 */
export interface OpenedManual {
  manual: Manual;
  video?: OpenedVideo;
  sessionId?: string | null;
  screenshotDir?: string | null;
  projectId?: string | null;
  /** The manual is as a saved project holds it; one from an analysis or the autosave is not. */
  saved?: boolean;
}

/**
 * Shows a manual in the editor with a fresh history: the one way in, for a
 * finished analysis, an opened project and a restored autosave alike. A
 * manual that no project holds counts as unsaved and goes to the autosave at
 * once, so a crash in the next moments does not take it along.
 */
export function openManual({ manual, video, sessionId, screenshotDir, projectId, saved = false }: OpenedManual): void {
  commandHistory.clear();
  clearScreenshotCache();
  useEditorStore.getState().initializeFromAnalysis({ title: manual.title, chapters: manual.chapters }, { unsaved: !saved });
  useProjectNotices.getState().clearAll();
  const app = useAppStore.getState();
  if (video) {
    app.setVideoInfo({
      filename: video.filename,
      filePath: "",
      durationSec: video.durationSec,
      resolution: video.resolution,
      codec: "",
      fileSize: 0,
    });
    // After the video record, which resets the trim to the whole video.
    app.setTrimRange(video.trimStartSec, video.trimEndSec);
  }
  if (sessionId !== undefined) app.setSessionId(sessionId);
  if (screenshotDir !== undefined) app.setScreenshotDir(screenshotDir);
  if (projectId !== undefined) app.setCurrentProjectId(projectId);
  app.setCurrentPage("editor");
  if (!saved) void autosaveNow();
}

/**
 * Empties the editor: the autosave stops before the manual it would write
 * goes, and the history and cached pictures go with it. What the app store
 * keeps of the run is left to the caller (back to the main page, or a
 * sign-out that resets everything).
 */
export function closeManual(): void {
  stopAutosaveTimer();
  commandHistory.clear();
  clearScreenshotCache();
  useEditorStore.getState().resetEditor();
}
