import { create } from "zustand";

export interface EditorState {
  title: string;
  /** The manual's chapters; their shape comes with the editor subsystem. */
  chapters: unknown[];
  selectedChapterId: string | null;
  selectedStepId: string | null;
  /** Set by every edit; cleared when the manual is loaded, emptied, saved or autosaved. */
  isDirty: boolean;
}

export interface EditorStore extends EditorState {
  resetEditor(): void;
}

function emptyManual(): EditorState {
  return { title: "", chapters: [], selectedChapterId: null, selectedStepId: null, isDirty: false };
}

export const useEditorStore = create<EditorStore>()((set) => ({
  ...emptyManual(),
  resetEditor: () => set(emptyManual()),
}));
