import { useAppStore } from "@/state/appStore";
import { errorText } from "@/services/errorText";
import { invoke, type SetAsideReply } from "@/bridge";
import { useEditorStore } from "@/manual/editorStore";
import { clearDirtyIfUnchanged, takeManualSnapshot } from "./manualSnapshot";
import { buildAutosaveDocument, toJsonText } from "./projectFormats";
import { MAX_DOCUMENT_LENGTH } from "./savedReaders";
import type { AutosaveContent } from "./autosaveContent";
import { readAutosaveOffThread } from "./readAutosaveOffThread";
import { useProjectNotices } from "./projectNotices";
import { isSetAside, noteSetAside } from "@/state/setAsideNotices";

export const AUTOSAVE_INTERVAL_MS = 30000;

/** An autosave left by an earlier run, as the recovery dialog offers it back. */
export interface AutosaveOffer {
  /** When it was written; null when the file holds no such time. */
  savedAt: string | null;
}

/**
 * The autosave left by an earlier run, or null when there is none, without
 * reading the file on the page: the host sums it up, so a large manual does
 * not hold up the start. An empty file counts as none, and so does one the
 * host set aside (unparsable, too large, or no document with chapters),
 * which also leaves a notice; only a failing command rejects.
 */
export async function findAutosave(): Promise<AutosaveOffer | null> {
  const reply = await withoutSetAside(invoke("load_autosave_summary"));
  if (!reply) return null;
  if (reply.text_length > MAX_DOCUMENT_LENGTH) {
    console.warn(`[projects] the autosave is unreadable: it is larger than ${MAX_DOCUMENT_LENGTH} characters`);
    return null;
  }
  return { savedAt: reply.saved_at };
}

/**
 * The whole autosave, parsed and read off the window's thread, or null when
 * there is none or it is no document; a file the readers refuse rejects with
 * their `ProjectFileError`, a failing command with the host's text.
 */
export async function readAutosave(): Promise<AutosaveContent | null> {
  const reply = await withoutSetAside(invoke("load_autosave"));
  return reply ? readAutosaveOffThread(reply) : null;
}

/** A load's reply, null for no file; a file the host set aside leaves its notice and counts as none. */
async function withoutSetAside<T>(loading: Promise<T | SetAsideReply>): Promise<T | null> {
  const reply = await loading;
  if (isSetAside(reply)) {
    noteSetAside("autosave", reply);
    return null;
  }
  return reply || null;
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
