import { type LayoutStorage, useDefaultLayout } from "react-resizable-panels";

export interface SplitView {
  id: string;
  panelIds: string[];
}

/** Split views of the page; their ids and panel ids make up the storage key, so they must not change. */
export const SPLIT_VIEWS = {
  mainPage: { id: "main-page-layout", panelIds: ["sidebar", "content"] },
  editorMain: { id: "editor-main-layout", panelIds: ["chapters", "detail"] },
  stepDetail: { id: "step-detail-layout", panelIds: ["preview", "form"] },
  templateEditor: { id: "template-editor-layout", panelIds: ["controls", "preview"] },
} satisfies Record<string, SplitView>;

/** The key the library keeps a layout under, e.g. "react-resizable-panels:main-page-layout:sidebar:content". */
export function splitLayoutStorageKey(view: SplitView): string {
  return ["react-resizable-panels", view.id, ...view.panelIds].join(":");
}

// A full or refused local storage must not break resizing: the sizes stay on screen for this run.
const layoutStorage: LayoutStorage = {
  getItem: (key) => localStorage.getItem(key),
  setItem: (key, value) => {
    try {
      localStorage.setItem(key, value);
    } catch (error) {
      console.warn("[layout] failed to store split-view layout:", error);
    }
  },
};

/** Pass `defaultLayout` and `onLayoutChanged` to the view's `Group`. */
export function useSplitLayout(view: SplitView) {
  return useDefaultLayout({ id: view.id, panelIds: view.panelIds, storage: layoutStorage });
}
