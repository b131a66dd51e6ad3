import { act, fireEvent, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";
import { ConfirmDialogProvider } from "@/ui/ConfirmDialog";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Chapter } from "@/model/manual";

// jsdom lays nothing out; the split views only need the observer to exist.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

/**
 * Gives every element a box by its place among its siblings (50 px apart),
 * an only child taking its parent's place, so the drag library sees a list
 * laid out top to bottom even where each item sits alone in a wrapper.
 */
export function layOutSiblingsInRows() {
  vi.stubGlobal("ResizeObserver", NoResizeObserver);
  Element.prototype.scrollIntoView ??= () => {};
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    let item: Element = this;
    while (item.parentElement?.childElementCount === 1) item = item.parentElement;
    const row = item.parentElement ? [...item.parentElement.children].indexOf(item) : 0;
    return DOMRect.fromRect({ x: 0, y: row * 50, width: 300, height: 40 });
  });
}

/** Loads the manual into a fresh editor and renders the view under the page's confirm dialog. */
export function renderInEditor(view: ReactElement, chapters: Chapter[], title = "手順書") {
  commandHistory.clear();
  useEditorStore.getState().initializeFromAnalysis({ title, chapters });
  return render(<ConfirmDialogProvider>{view}</ConfirmDialogProvider>);
}

/** Picks the item up with Space (unless it is held already), presses the keys, and drops with Space unless the keys end the drag. */
export async function dragWithKeys(handle: HTMLElement, keys: string[], { pickedUp = false } = {}) {
  if (!pickedUp) fireEvent.keyDown(handle, { code: "Space", key: " " });
  await act(async () => {});
  for (const code of keys) {
    fireEvent.keyDown(handle, { code, key: code });
    await act(async () => {});
  }
  if (keys.at(-1) !== "Escape") fireEvent.keyDown(handle, { code: "Space", key: " " });
  await act(async () => {});
}

/** What the drag lists last said to screen readers, one text per list that said anything. */
export function announcements(): string[] {
  return [...document.querySelectorAll('[id^="DndLiveRegion"]')].map((region) => region.textContent ?? "").filter(Boolean);
}

/** The instructions a screen reader reads for a drag handle. */
export function handleInstructions(handle: HTMLElement): string {
  return document.getElementById(handle.getAttribute("aria-describedby") ?? "")?.textContent ?? "";
}
