import { create } from "zustand";

export type UpdateErrorKind = "network" | "signature" | "unknown";

export interface UpdateError {
  kind: UpdateErrorKind;
  message: string;
}

export interface AvailableUpdate {
  version: string;
  body?: string | null;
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

/**
 * Asks the shell's updater for a newer version. The updater facility joins
 * with the update flow; until then a check finds nothing and changes nothing.
 */
export async function checkForUpdates(_options: { silent?: boolean } = {}): Promise<void> {}

/** The check the root component runs once after start when automatic updates are on. */
export function checkForUpdatesSilently(): Promise<void> {
  return checkForUpdates({ silent: true });
}
