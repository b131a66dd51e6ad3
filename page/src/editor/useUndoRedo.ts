import { useEffect, useReducer } from "react";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorShortcuts } from "./editorShortcuts";

const undo = () => commandHistory.undo();
const redo = () => commandHistory.redo();

/** The history's undo and redo state for the editor page, with the undo and redo keys installed meanwhile. */
export function useUndoRedo() {
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  useEffect(() => commandHistory.subscribe(redraw), []);
  useEditorShortcuts({ undo, redo });
  // Read on every render: a pending text edit counts for undo before anyone is told.
  return { canUndo: commandHistory.canUndo(), canRedo: commandHistory.canRedo(), undo, redo };
}
