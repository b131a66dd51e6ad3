import { useSyncExternalStore } from "react";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorShortcuts } from "./editorShortcuts";

const undo = () => commandHistory.undo();
const redo = () => commandHistory.redo();
const subscribe = (listener: () => void) => commandHistory.subscribe(listener);
const CAN_UNDO = 1;
const CAN_REDO = 2;
// Both as one number, so the buttons draw again only when one of them turns, not with every edit recorded.
// Read on every render as well: a pending text edit counts for undo before anyone is told.
const availability = () => (commandHistory.canUndo() ? CAN_UNDO : 0) | (commandHistory.canRedo() ? CAN_REDO : 0);

/** The history's undo and redo state for the editor page, with the undo and redo keys installed meanwhile. */
export function useUndoRedo() {
  const can = useSyncExternalStore(subscribe, availability);
  useEditorShortcuts({ undo, redo });
  return { canUndo: (can & CAN_UNDO) !== 0, canRedo: (can & CAN_REDO) !== 0, undo, redo };
}
