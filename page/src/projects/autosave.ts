import { invoke } from "@/bridge";

/** The page state stored beside the manual, so a restore can reopen it where it was. */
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

/** The content of "temp_edit.json"; `project_data` is a whole saved project document. */
export interface AutosaveDocument {
  project_data: { metadata?: { processed_at?: string } } & Record<string, unknown>;
  app_state: AutosaveAppState;
}

/**
 * The autosave left by an earlier run, or null when there is none. An empty
 * or unreadable file counts as none; only a failing command rejects.
 */
export async function readAutosave(): Promise<AutosaveDocument | null> {
  const text = await invoke<string | null>("load_autosave");
  if (!text) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  // A bare number or list is no document; handing it on would break the recovery dialog.
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  return parsed as AutosaveDocument;
}

/** Removes the autosave file; a missing file counts as removed. */
export function discardAutosave(): Promise<void> {
  return invoke("delete_autosave");
}

// The editor page starts the timer while it is shown; sign-out and leaving the editor stop it.
let autosaveTimer: ReturnType<typeof setInterval> | null = null;

export function stopAutosaveTimer(): void {
  if (autosaveTimer === null) return;
  clearInterval(autosaveTimer);
  autosaveTimer = null;
}
