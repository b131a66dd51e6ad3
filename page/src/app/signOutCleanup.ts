import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import { stopAutosaveTimer } from "@/projects/autosave";
import { clearScreenshotCache } from "@/services/screenshotCache";
import { useAppStore } from "@/state/appStore";

/**
 * Forgets the signed-out user's work in progress. The order matters: the
 * autosave stops before the manual it would write is emptied. The autosave
 * file itself stays for the next start.
 */
export function cleanUpAfterSignOut(dropRecovery: () => void): void {
  stopAutosaveTimer();
  commandHistory.clear();
  clearScreenshotCache();
  useAppStore.getState().resetForLogout();
  useEditorStore.getState().resetEditor();
  dropRecovery();
}
