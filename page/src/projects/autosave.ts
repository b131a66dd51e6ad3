import { useAppStore } from "@/state/appStore";
import { errorText } from "@/services/errorText";
import { invoke } from "@/bridge";
import { useEditorStore } from "@/manual/editorStore";
import { clearDirtyIfUnchanged, takeManualSnapshot } from "./manualSnapshot";
import { buildAutosaveDocument, toJsonText } from "./projectFormats";
import { parseStoredAutosave } from "./savedReaders";
import { useProjectNotices } from "./projectNotices";
import { isSetAside, noteSetAside } from "./setAsideNotices";

export const AUTOSAVE_INTERVAL_MS = 30000;

/**
 * The content of "temp_edit.json" as it was parsed: a JSON object, checked
 * member by member only when it is restored (an older or hand-edited file
 * may hold anything).
 */
export type StoredAutosave = Record<string, unknown>;

/**
 * The autosave left by an earlier run, or null when there is none. An empty,
 * oversized or unreadable file counts as none, and one the host set aside
 * also leaves a notice; only a failing command rejects.
 */
export async function readAutosave(): Promise<StoredAutosave | null> {
  const reply = await invoke("load_autosave");
  if (isSetAside(reply)) {
    noteSetAside("autosave", reply);
    return null;
  }
  if (!reply) return null;
  return parseStoredAutosave(reply);
}

/** Removes the autosave file; a missing file counts as removed. */
export async function discardAutosave(): Promise<void> {
  await invoke("delete_autosave");
}

// One pass at a time: a tick that comes while the last write still waits skips.
let passRunning = false;

/**
 * One autosave pass: writes the manual and the state to reopen it when the
 * manual has changed. It never rejects; a failed write leaves the manual
 * marked changed, so the next tick tries again, and shows a quiet notice in
 * the editor until a pass succeeds.
 */
export async function autosaveNow(): Promise<void> {
  if (passRunning || !useEditorStore.getState().isDirty) return;
  passRunning = true;
  try {
    const snapshot = takeManualSnapshot();
    const { currentProjectId, sessionId, screenshotDir } = useAppStore.getState();
    const document = buildAutosaveDocument(snapshot, { currentProjectId, sessionId, screenshotDir }, new Date());
    await invoke("save_autosave", { autosaveJson: toJsonText(document) });
    clearDirtyIfUnchanged(snapshot);
    useProjectNotices.getState().setAutosaveError(null);
  } catch (failure) {
    console.warn("[autosave] failed; the next pass tries again:", failure);
    useProjectNotices.getState().setAutosaveError(errorText(failure));
  } finally {
    passRunning = false;
  }
}

// The editor page starts the timer while it is shown; sign-out and leaving the editor stop it.
let autosaveTimer: ReturnType<typeof setInterval> | null = null;

/** Starts the one autosave timer (stopping a running one first); the first pass comes one period later. */
export function startAutosaveTimer(): void {
  stopAutosaveTimer();
  autosaveTimer = setInterval(() => void autosaveNow(), AUTOSAVE_INTERVAL_MS);
}

export function stopAutosaveTimer(): void {
  if (autosaveTimer === null) return;
  clearInterval(autosaveTimer);
  autosaveTimer = null;
}
