import { closeManual } from "@/projects/openManual";
import { useAppStore } from "@/state/appStore";

/**
 * Forgets the signed-out user's work in progress: the editor empties first
 * (its autosave stopping before the manual it would write goes), then the
 * app state; the recovery offer goes last. The autosave file itself stays
 * for the next start.
 */
export function cleanUpAfterSignOut(dropRecovery: () => void): void {
  closeManual();
  useAppStore.getState().resetForLogout();
  dropRecovery();
}
