import { create } from "zustand";
import { relaunch } from "@/bridge";
import { check, type DownloadEvent } from "@/bridge/updater";

export type UpdateErrorKind = "network" | "signature" | "unknown";

export interface UpdateError {
  kind: UpdateErrorKind;
  message: string;
}

/** The offered update as the shell's updater reports it (an `Update` from ./updater). */
export interface AvailableUpdate {
  version: string;
  body?: string | null;
  /** The host's download-and-install for this update; a record without it cannot be installed. */
  downloadAndInstall?: (onEvent: (event: DownloadEvent) => void) => Promise<void>;
}

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "available"; update: AvailableUpdate }
  | { kind: "downloading"; update: AvailableUpdate; downloaded: number; total: number | null }
  | { kind: "installing"; update: AvailableUpdate }
  | { kind: "upToDate" }
  | { kind: "error"; error: UpdateError };

export function isBusyState(state: UpdateState): boolean {
  return state.kind === "checking" || state.kind === "downloading" || state.kind === "installing";
}

export interface UpdaterStore {
  state: UpdateState;
  setState(state: UpdateState): void;
  reset(): void;
  isBusy(): boolean;
}

export const useUpdaterStore = create<UpdaterStore>()((set, get) => ({
  state: { kind: "idle" },
  setState: (state) => set({ state }),
  reset: () => set({ state: { kind: "idle" } }),
  isBusy: () => isBusyState(get().state),
}));

const SIGNATURE_WORDS = /signature|verify|pub[-_ ]?key/i;
// "curl" is the HTTP client under the shell's updater; its error texts carry the name.
const NETWORK_WORDS = /network|timeout|fetch|dns|connection|curl/i;

function messageOf(thrown: unknown): string {
  if (thrown instanceof Error) return thrown.message;
  if (typeof thrown === "object" && thrown !== null && typeof (thrown as { message?: unknown }).message === "string") {
    return (thrown as { message: string }).message;
  }
  return String(thrown);
}

/** Sorts a failure by its wording; a text naming both a signature and the network is a signature failure. */
export function classifyUpdateError(thrown: unknown): UpdateError {
  const message = messageOf(thrown);
  if (SIGNATURE_WORDS.test(message)) return { kind: "signature", message };
  if (NETWORK_WORDS.test(message)) return { kind: "network", message };
  return { kind: "unknown", message };
}

/** The download's progress in whole percent, or null while the size is unknown. */
export function downloadPercent(downloaded: number, total: number | null): number | null {
  if (typeof total !== "number" || !(total > 0)) return null;
  return Math.min(100, Math.floor((downloaded / total) * 100));
}

/**
 * Asks the shell's updater for a newer version. Runs only from idle,
 * upToDate and error, so a check never overlaps another check or an
 * installation. Never throws: the outcome is the store's new state.
 */
export async function checkForUpdates({ silent = false }: { silent?: boolean } = {}): Promise<void> {
  const { kind } = useUpdaterStore.getState().state;
  if (kind !== "idle" && kind !== "upToDate" && kind !== "error") return;
  const { setState } = useUpdaterStore.getState();
  setState({ kind: "checking" });
  try {
    const update = await check();
    setState(update ? { kind: "available", update } : { kind: "upToDate" });
  } catch (thrown) {
    const error = classifyUpdateError(thrown);
    if (error.kind === "network") console.warn("[updater] network error:", error.message);
    else console.error("[updater] check failed:", error);
    // An unreachable feed at start is not worth interrupting the user for.
    setState(silent && error.kind === "network" ? { kind: "idle" } : { kind: "error", error });
  }
}

/** The check the root component runs once after start when automatic updates are on. */
export function checkForUpdatesSilently(): Promise<void> {
  return checkForUpdates({ silent: true });
}

export function relaunchApp(): Promise<void> {
  return relaunch();
}

/**
 * Downloads, verifies and installs `update` with its progress in the store,
 * then restarts the program. Does nothing while a check or another
 * installation runs. Throws the classified `UpdateError` on failure, after
 * the store shows it.
 */
export async function installUpdate(update: AvailableUpdate): Promise<void> {
  if (useUpdaterStore.getState().isBusy()) return;
  const { setState } = useUpdaterStore.getState();
  let downloaded = 0;
  let total: number | null = null;
  setState({ kind: "downloading", update, downloaded, total });

  const onEvent = (event: DownloadEvent) => {
    switch (event.event) {
      case "Started":
        total = event.data.contentLength ?? null;
        setState({ kind: "downloading", update, downloaded, total });
        break;
      case "Progress":
        downloaded += event.data.chunkLength;
        setState({ kind: "downloading", update, downloaded, total });
        break;
      case "Finished":
        setState({ kind: "installing", update });
        break;
    }
  };

  try {
    if (!update.downloadAndInstall) throw new Error("the offered update carries no download handle");
    await update.downloadAndInstall(onEvent);
    await relaunchApp();
  } catch (thrown) {
    const error = classifyUpdateError(thrown);
    console.error("[updater] install failed:", error);
    setState({ kind: "error", error });
    throw error;
  }
}
