import { useAppStore } from "@/state/appStore";
import { useEditorStore } from "@/manual/editorStore";
import type { Chapter } from "@/model/manual";
import type { ManualSnapshot } from "./projectFormats";

/** The manual and the video state as they stand now; a save or autosave works on this, not on the live stores. */
export function takeManualSnapshot(): ManualSnapshot {
  const app = useAppStore.getState();
  const editor = useEditorStore.getState();
  return {
    title: editor.title,
    chapters: editor.chapters as Chapter[],
    video: app.videoInfo,
    trimStartSec: app.trimStartSec,
    trimEndSec: app.trimEndSec,
  };
}

/**
 * Marks the manual unchanged after the snapshot was written, unless an edit
 * came in while the write was under way. Edits never change a title or a
 * chapter list in place, so the same title and the same list object mean the
 * store still holds exactly what was written (an edit undone meanwhile counts
 * as no edit, rightly).
 */
export function clearDirtyIfUnchanged(snapshot: ManualSnapshot): boolean {
  const editor = useEditorStore.getState();
  if (editor.title !== snapshot.title || editor.chapters !== snapshot.chapters) return false;
  editor.clearDirty();
  return true;
}
