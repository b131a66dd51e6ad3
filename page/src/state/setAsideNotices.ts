import { create } from "zustand";
import type { SetAsideReply } from "@/bridge";

/** Which of the app's files the host set aside: they speak of different losses. */
export type SetAsideKind = "autosave" | "index" | "settings";

/**
 * A file kept aside under the name `keptAs`; or settings the host could not
 * move aside (`keptAs` null), left where they were and not written in this run.
 */
export type SetAsideNotice = { kind: SetAsideKind; keptAs: string } | { kind: "settings"; keptAs: null };

/**
 * The files the host set aside in this run, each shown until dismissed. They
 * outlive the page they were found on: the user may read them on the main
 * page or in the editor.
 */
interface SetAsideNoticesState {
  notices: SetAsideNotice[];
  dismiss(notice: SetAsideNotice): void;
}

export const useSetAsideNotices = create<SetAsideNoticesState>()((set) => ({
  notices: [],
  dismiss: (notice) => set((state) => ({ notices: state.notices.filter((n) => n !== notice) })),
}));

export function isSetAside(reply: unknown): reply is SetAsideReply {
  return typeof reply === "object" && reply !== null && "set_aside" in reply;
}

/** Logs what the host set aside and queues its notice. */
export function noteSetAside(kind: SetAsideKind, { set_aside: file }: SetAsideReply): void {
  console.warn(`[projects] ${file.file} was set aside as ${file.kept_as}: ${file.reason}`);
  useSetAsideNotices.setState((state) => ({ notices: [...state.notices, { kind, keptAs: file.kept_as }] }));
}

/** Queues the notice of settings that could not be kept aside and so stay untouched. */
export function noteSettingsLeftInPlace(): void {
  useSetAsideNotices.setState((state) => ({ notices: [...state.notices, { kind: "settings", keptAs: null }] }));
}
