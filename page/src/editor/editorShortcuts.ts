import { useEffect, useRef } from "react";

export type EditorShortcut = "undo" | "redo" | "save" | "settings";

type KeyPress = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey">;

/** Which editor shortcut a key press is, if any. Ctrl and Cmd count alike; Alt is not looked at. */
export function editorShortcutOf(event: KeyPress): EditorShortcut | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  const key = event.key.toLowerCase();
  if (event.shiftKey) return key === "z" ? "redo" : null;
  switch (key) {
    case "z":
      return "undo";
    case "y":
      return "redo";
    case "s":
      return "save";
    case ",":
      return "settings";
    default:
      return null;
  }
}

/**
 * Runs the given shortcuts while the caller is mounted, wherever the focus is
 * (text fields and open dialogs included). Listening in the capture phase and
 * suppressing the default keeps a field from running its own undo, and a
 * dialog that stops key events from seeing them first.
 */
export function useEditorShortcuts(actions: Partial<Record<EditorShortcut, () => void>>): void {
  const latest = useRef(actions);
  latest.current = actions;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = editorShortcutOf(event);
      const action = shortcut && latest.current[shortcut];
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => window.removeEventListener("keydown", onKeyDown, true);
  }, []);
}
