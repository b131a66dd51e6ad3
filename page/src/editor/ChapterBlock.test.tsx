import { act, fireEvent, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import i18n from "@/i18n";
import { ChapterBlock } from "./ChapterBlock";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import { fixtureChapter, fixtureChapters, stepIds } from "./testing/manualFixture";
import { announcements, dragWithKeys, handleInstructions, layOutSiblingsInRows, renderInEditor } from "./testing/renderInEditor";

const store = () => useEditorStore.getState();

/** Two chapter blocks, A and B with three steps each unless told, as the editor page lists them. */
function openBlocks(chapters = fixtureChapters("AB", 3)) {
  return renderInEditor(
    <>
      <ChapterBlock chapterIndex={0} />
      <ChapterBlock chapterIndex={1} />
    </>,
    chapters,
  );
}

beforeEach(async () => {
  layOutSiblingsInRows();
  await act(() => i18n.changeLanguage("en"));
  useAppStore.setState(initialAppState());
});

describe("the chapter title", () => {
  it.each([
    ["Enter", "  Setup  {Enter}", "Setup", 1],
    ["leaving the input", "Setup", "Setup", 1],
    ["only blanks", "   {Enter}", "A", 0],
    ["the same title", "A{Enter}", "A", 0],
  ])("commits on %s", async (_case, typed, stored, entries) => {
    openBlocks();
    await userEvent.click(screen.getByTestId("chapter-title-0"));
    const input = screen.getByTestId("chapter-title-input-0");
    expect(input).toHaveFocus();
    await userEvent.clear(input);
    await userEvent.type(input, typed);
    if (!typed.endsWith("{Enter}")) await userEvent.click(screen.getByTestId("chapter-title-1"));
    expect(store().chapters[0].chapterTitle).toBe(stored);
    expect(commandHistory.history).toHaveLength(entries);
  });

  it("keeps the input open on Escape", async () => {
    openBlocks();
    await userEvent.click(screen.getByTestId("chapter-title-0"));
    await userEvent.keyboard("{Escape}");
    expect(screen.getByTestId("chapter-title-input-0")).toBeInTheDocument();
  });
});

describe("the chapter header", () => {
  it("shows the step count only while collapsed with steps", async () => {
    openBlocks([fixtureChapter("A", 3), fixtureChapter("B")]);
    const count = () => screen.getByTestId("chapter-header-0").textContent;
    expect(count()).not.toContain("3 steps");
    await userEvent.click(screen.getByTestId("chapter-toggle-0"));
    await userEvent.click(screen.getByTestId("chapter-toggle-1"));
    expect(count()).toContain("3 steps");
    expect(screen.queryByTestId("step-0-0")).toBeNull();
    expect(screen.getByTestId("chapter-header-1").textContent).not.toContain("steps");
  });

  it("deletes a chapter at once and brings it back with undo", async () => {
    openBlocks();
    const chapter = store().chapters[0];
    await userEvent.click(screen.getByTestId("chapter-delete-0"));
    expect(screen.queryByTestId("confirm-dialog")).toBeNull();
    expect(store().chapters.map((c) => c.id)).toEqual(["B"]);
    act(() => commandHistory.undo());
    expect(store().chapters[0]).toBe(chapter);
  });
});

describe("step rows", () => {
  it("select on a click on the row but not on the handle or the delete button", async () => {
    openBlocks();
    await userEvent.click(screen.getByTestId("step-drag-0-1"));
    expect(store().selectedStepIndex).toBeNull();
    await userEvent.click(screen.getByText("A2"));
    expect([store().selectedChapterIndex, store().selectedStepIndex]).toEqual([0, 1]);
    expect(screen.getByTestId("step-0-1")).toHaveAttribute("aria-selected", "true");
    await userEvent.click(screen.getByTestId("step-delete-1-2"));
    expect([store().selectedChapterIndex, store().selectedStepIndex]).toEqual([0, 1]);
    expect(stepIds(store().chapters[1])).toBe("B1,B2");
    expect(store().isDirty).toBe(true);
  });

  it("append a new step without selecting it", async () => {
    openBlocks();
    await userEvent.click(screen.getByTestId("add-step-1"));
    expect(screen.getByTestId("step-1-3")).toHaveTextContent("新しいステップ");
    expect(store().selectedStepIndex).toBeNull();
  });

  it.each([
    ["down one place", ["ArrowDown"], "A2,A1,A3", 1],
    ["to the end", ["ArrowDown", "ArrowDown"], "A2,A3,A1", 1],
    ["and cancels on Escape", ["ArrowDown", "Escape"], "A1,A2,A3", 0],
    ["nowhere", [], "A1,A2,A3", 0],
  ])("move within their chapter with the keyboard %s, carrying the selection", async (_case, keys, order, entries) => {
    openBlocks();
    act(() => store().selectStep(0, 0));
    await dragWithKeys(screen.getByTestId("step-drag-0-0"), keys);
    expect(stepIds(store().chapters[0])).toBe(order);
    expect(stepIds(store().chapters[1])).toBe("B1,B2,B3");
    expect(commandHistory.history).toHaveLength(entries);
    expect(store().chapters[0].steps[store().selectedStepIndex!].id).toBe("A1");
  });

  it.each<[string, "en" | "ja", string[], string, RegExp]>([
    ["dropped", "en", ["ArrowDown"], "A1 was dropped at position 2 of 3.", /^To pick up an item, press Space or Enter/],
    ["cancelled", "en", ["ArrowDown", "Escape"], "Moving was cancelled. A1 went back to position 1 of 3.", /Escape to cancel/],
    ["dropped", "ja", ["ArrowDown", "ArrowDown"], "「A1」を3件中3番目に置きました。", /^スペースキーかEnterキーで持ち上げ/],
  ])("announce a step %s by the keyboard in the interface language (%s)", async (_case, language, keys, said, instructions) => {
    await act(() => i18n.changeLanguage(language));
    openBlocks();
    const handle = screen.getByTestId("step-drag-0-0");
    expect(handleInstructions(handle)).toMatch(instructions);
    fireEvent.keyDown(handle, { code: "Space", key: " " });
    await act(async () => {});
    expect(announcements()).toEqual([language === "en" ? "Picked up A1, at position 1 of 3." : "「A1」を持ち上げました。3件中1番目です。"]);
    await dragWithKeys(handle, keys, { pickedUp: true });
    expect(announcements()).toEqual([said]);
  });

  it("stay in their chapter when dragged past its end", async () => {
    openBlocks();
    await dragWithKeys(screen.getByTestId("step-drag-0-2"), ["ArrowDown", "ArrowDown", "ArrowDown"]);
    expect(stepIds(store().chapters[0])).toBe("A1,A2,A3");
    expect(stepIds(store().chapters[1])).toBe("B1,B2,B3");
  });
});
