import { useAppStore } from "@/state/appStore";
import { useEditorStore } from "@/manual/editorStore";
import { discardAutosave, type StoredAutosave } from "./autosave";
import { useProjectNotices } from "./projectNotices";
import { readAutosaveAppState, readManual } from "./savedReaders";
import { clearScreenshotCache } from "@/services/screenshotCache";

const SESSION_ID = /^[\p{L}\p{N}_-]+$/u;

/**
 * Whether a folder is the screenshots folder of the given media session:
 * "<media root>/Quorvalent/<session id>/screenshots", absolute and without
 * "." or ".." steps. The autosave file is plain text in the user's data
 * folder, and a save packs every "<image id>.png" it finds in this folder,
 * so a folder named anything else is not taken from it.
 */
export function isSessionScreenshotsFolder(folder: string, sessionId: string): boolean {
  if (!SESSION_ID.test(sessionId) || !folder.startsWith("/")) return false;
  const parts = folder.slice(1).split("/");
  if (parts.some((part) => part === "" || part === "." || part === "..")) return false;
  return parts.length > 3 && parts.slice(-3).join("/") === `Quorvalent/${sessionId}/screenshots`;
}

/**
 * Puts an autosaved manual back into the editor and shows it. The file is
 * checked before anything changes: one without chapters rejects with the
 * reader's message and leaves the page as it was. A recorded screenshots
 * folder that is not its session's own is not used: the manual comes back
 * without images, the editor says so, and a save stores it without them.
 */
export async function restoreAutosave(stored: StoredAutosave): Promise<void> {
  const manual = readManual(stored.project_data);
  const state = readAutosaveAppState(stored);

  clearScreenshotCache();
  useEditorStore.getState().initializeFromAnalysis({ title: manual.title, chapters: manual.chapters });
  const app = useAppStore.getState();
  app.setVideoInfo({
    filename: state.video_filename,
    filePath: "",
    durationSec: state.duration_sec,
    resolution: state.resolution,
    codec: "",
    fileSize: 0,
  });
  app.setTrimRange(state.trim_start_sec, state.trim_end_sec);

  const folderTrusted =
    !state.screenshot_dir || (!!state.session_id && isSessionScreenshotsFolder(state.screenshot_dir, state.session_id));
  if (folderTrusted) {
    if (state.session_id) app.setSessionId(state.session_id);
    if (state.screenshot_dir) app.setScreenshotDir(state.screenshot_dir);
  } else {
    app.setSessionId(null);
    app.setScreenshotDir(null);
    console.warn("[recovery] the autosave names a screenshots folder outside its session; restoring without images");
  }
  if (state.current_project_id) app.setCurrentProjectId(state.current_project_id);
  const notices = useProjectNotices.getState();
  notices.clearAll();
  notices.setRestoredWithoutImages(!folderTrusted);
  app.setCurrentPage("editor");

  await discardAutosave().catch((error: unknown) => console.warn("[recovery] failed to delete autosave:", error));
}
