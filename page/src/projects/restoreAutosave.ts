import { readAutosave } from "./autosave";
import { openManual } from "./openManual";
import { useProjectNotices } from "./projectNotices";
import { ProjectFileError, UNREADABLE_PROJECT_MESSAGE } from "./savedReaders";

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
 * Reads the autosave whole (off the window's thread) and puts its manual
 * back into the editor and shows it. The file is checked before anything
 * changes: one without chapters, or one gone meanwhile, rejects with the
 * reader's message and leaves the page as it was. A recorded screenshots
 * folder that is not its session's own is not used: the manual comes back
 * without images, the editor says so, and a save stores it without them.
 *
 * The restored manual is in no project yet, so opening it writes the autosave
 * anew in place of the file it came from; were that write to fail, the old
 * file stays and is offered again, rather than the manual living in memory
 * alone.
 */
export async function restoreAutosave(): Promise<void> {
  const content = await readAutosave();
  if (!content) throw new ProjectFileError(`${UNREADABLE_PROJECT_MESSAGE}: the autosave is no longer there`);
  const { manual, leftOut, state } = content;

  const folderTrusted =
    !state.screenshot_dir || (!!state.session_id && isSessionScreenshotsFolder(state.screenshot_dir, state.session_id));
  if (!folderTrusted) {
    console.warn("[recovery] the autosave names a screenshots folder outside its session; restoring without images");
  }
  openManual({
    manual,
    video: {
      filename: state.video_filename,
      durationSec: state.duration_sec,
      resolution: state.resolution,
      trimStartSec: state.trim_start_sec,
      trimEndSec: state.trim_end_sec,
    },
    sessionId: folderTrusted ? state.session_id || undefined : null,
    screenshotDir: folderTrusted ? state.screenshot_dir || undefined : null,
    projectId: state.current_project_id || undefined,
  });
  useProjectNotices.getState().setRestoredWithoutImages(!folderTrusted);
  useProjectNotices.getState().setLeftOutOnOpen(leftOut);
}
