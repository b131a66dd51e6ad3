import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { type EditorShortcut, useEditorShortcuts } from "./editorShortcuts";

const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key,
  ctrlKey: Boolean(mods.ctrl),
  metaKey: Boolean(mods.meta),
  shiftKey: Boolean(mods.shift),
  altKey: Boolean(mods.alt),
});

function Harness({ actions }: { actions: Record<EditorShortcut, () => void> }) {
  useEditorShortcuts(actions);
  return (
    <>
      <input data-testid="field" />
      <textarea data-testid="area" />
    </>
  );
}

describe("editor shortcuts, in a text field and outside it", () => {
  it.each<[string, ReturnType<typeof press>, EditorShortcut | null]>([
    ["Ctrl+Z", press("z", { ctrl: true }), "undo"],
    ["Cmd+Z", press("z", { meta: true }), "undo"],
    ["Ctrl+Alt+Z", press("z", { ctrl: true, alt: true }), "undo"],
    ["Ctrl+Y", press("y", { ctrl: true }), "redo"],
    ["Ctrl+Shift+Z", press("Z", { ctrl: true, shift: true }), "redo"],
    ["Cmd+Shift+Z", press("Z", { meta: true, shift: true }), "redo"],
    ["Ctrl+S", press("s", { ctrl: true }), "save"],
    ["Ctrl+comma", press(",", { ctrl: true }), "settings"],
    ["Ctrl+Shift+Y", press("Y", { ctrl: true, shift: true }), null],
    ["Ctrl+Shift+S", press("S", { ctrl: true, shift: true }), null],
    ["Ctrl+A", press("a", { ctrl: true }), null],
    ["Z alone", press("z"), null],
    ["Shift+Z", press("Z", { shift: true }), null],
  ])("%s", (_case, event, expected) => {
    const actions = { undo: vi.fn(), redo: vi.fn(), save: vi.fn(), settings: vi.fn() };
    render(<Harness actions={actions} />);
    for (const target of [screen.getByTestId("field"), screen.getByTestId("area"), document.body]) {
      const notCancelled = fireEvent.keyDown(target, event);
      expect(notCancelled).toBe(expected === null);
    }
    for (const [name, action] of Object.entries(actions)) {
      expect(action).toHaveBeenCalledTimes(name === expected ? 3 : 0);
    }
  });

  it("stops listening when the page goes away", () => {
    const undo = vi.fn();
    const view = render(<Harness actions={{ undo, redo: vi.fn(), save: vi.fn(), settings: vi.fn() }} />);
    view.unmount();
    expect(fireEvent.keyDown(document.body, press("z", { ctrl: true }))).toBe(true);
    expect(undo).not.toHaveBeenCalled();
  });
});
