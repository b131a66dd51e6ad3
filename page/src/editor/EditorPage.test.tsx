import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Profiler } from "react";
import { beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import i18n from "@/i18n";
import {
  commandHistory,
  ReorderChaptersCommand,
  ReorderStepsCommand,
  UpdateChapterTitleCommand,
  UpdateStepFieldCommand,
} from "@/manual/commandHistory";
import { EditorPage } from "./EditorPage";
import { useEditorStore } from "@/manual/editorStore";
import { chapterIds, fixtureChapter, fixtureChapters } from "./testing/manualFixture";
import { announcements, dragWithKeys, layOutSiblingsInRows, renderInEditor } from "./testing/renderInEditor";
import { renderRecorder } from "@/test/renderedComponents";

const project = vi.hoisted(() => ({
  saveCurrentProject: vi.fn<() => Promise<void>>(),
  discardAutosave: vi.fn<() => Promise<void>>(),
  startAutosaveTimer: vi.fn(),
  stopAutosaveTimer: vi.fn(),
}));
// The project library is mocked where the editor reaches it: saving and the autosave timer.
vi.mock("@/projects/autosave", () => project);
vi.mock("@/projects/projectFlows", () => project);
// Each step row draws its thumbnail through this hook, so its calls count the thumbnails that redraw.
const thumbnails = vi.hoisted(() => ({ drawn: [] as string[] }));
vi.mock("@/annotation/useRenderedImage", () => ({
  useRenderedImage: () => "",
  useUncroppedAnnotatedImage: () => "",
  useRenderedThumbnail: (_session: string, imageId: string, _annotations: unknown, _crop: unknown, mayDraw = true) => {
    thumbnails.drawn.push(mayDraw ? imageId : "");
    return "";
  },
}));
// Every sortable chapter and step row asks the drag library for its part on each render, so its calls count the items that redraw.
const sortables = vi.hoisted(() => ({ drawn: new Set<string>() }));
vi.mock("@dnd-kit/sortable", async (importOriginal) => {
  const library = await importOriginal<typeof import("@dnd-kit/sortable")>();
  return {
    ...library,
    useSortable: (args: Parameters<typeof library.useSortable>[0]) => {
      sortables.drawn.add(String(args.id));
      return library.useSortable(args);
    },
  };
});
// The document dialogs are output's; here they only have to show that they open.
vi.mock("@/output/ExportDialog", () => ({
  ExportDialog: ({ open }: { open: boolean }) => (open ? <div data-testid="export-dialog" /> : null),
}));
vi.mock("@/output/PreviewDialog", () => ({
  PreviewDialog: ({ open }: { open: boolean }) => (open ? <div data-testid="preview-dialog" /> : null),
}));

const store = () => useEditorStore.getState();

function open(chapters = fixtureChapters("AB", 2), title = "手順書") {
  return renderInEditor(<EditorPage />, chapters, title);
}

beforeEach(async () => {
  layOutSiblingsInRows();
  await act(() => i18n.changeLanguage("en"));
  useAppStore.setState({ ...initialAppState(), currentPage: "editor", sessionId: "session_1" });
  project.saveCurrentProject.mockReset().mockImplementation(async () => store().clearDirty());
  project.discardAutosave.mockReset().mockResolvedValue(undefined);
  project.startAutosaveTimer.mockReset();
  project.stopAutosaveTimer.mockReset();
});

describe("the title", () => {
  it.each([
    ["a trimmed new title", "  新しい手順  ", "新しい手順", 1],
    ["the same title", "手順書", "手順書", 0],
    ["only blanks", "   ", "手順書", 0],
  ])("commits %s", async (_case, typed, stored, entries) => {
    open();
    await userEvent.click(screen.getByTestId("editor-title"));
    const input = screen.getByTestId("editor-title-input");
    expect(input).toHaveFocus();
    await userEvent.clear(input);
    await userEvent.type(input, `${typed}{Enter}`);
    expect(screen.getByTestId("editor-title")).toHaveTextContent(stored);
    expect(store().title).toBe(stored);
    expect(commandHistory.history).toHaveLength(entries);
  });

  it("shows Untitled for an empty title and commits on leaving the input", async () => {
    open([], "");
    expect(screen.getByTestId("editor-title")).toHaveTextContent("Untitled");
    await userEvent.click(screen.getByTestId("editor-title"));
    expect(screen.getByTestId("editor-title-input")).toHaveValue("");
    await userEvent.type(screen.getByTestId("editor-title-input"), "Manual");
    await userEvent.click(screen.getByTestId("chapter-panel"));
    expect(store().title).toBe("Manual");
  });
});

describe("the chapter panel", () => {
  it("shows No data until a chapter is added, and undo and redo follow the history", async () => {
    open([]);
    expect(screen.getByTestId("chapter-panel")).toHaveTextContent("No data");
    expect(screen.getByTestId("undo-button")).toBeDisabled();
    await userEvent.click(screen.getByTestId("add-chapter-button"));
    expect(screen.getByTestId("chapter-0")).toHaveTextContent("新しいチャプター");
    expect(screen.queryByText("No data")).toBeNull();
    await userEvent.click(screen.getByTestId("undo-button"));
    expect(screen.getByText("No data")).toBeInTheDocument();
    expect(screen.getByTestId("redo-button")).toBeEnabled();
    await userEvent.click(screen.getByTestId("redo-button"));
    expect(screen.getByTestId("chapter-0")).toBeInTheDocument();
  });

  it.each([
    ["down one place", ["ArrowDown"], "BAC", 1],
    ["down two places", ["ArrowDown", "ArrowDown"], "BCA", 1],
    ["and cancels on Escape", ["ArrowDown", "Escape"], "ABC", 0],
  ])("moves a chapter with the keyboard %s", async (_case, keys, order, entries) => {
    open(fixtureChapters("ABC", 1));
    const handle = screen.getByTestId("chapter-drag-0");
    handle.focus();
    await dragWithKeys(handle, keys);
    expect(chapterIds(store().chapters)).toBe(order);
    expect(commandHistory.history).toHaveLength(entries);
  });

  it.each([
    ["en", "B was dropped at position 3 of 3."],
    ["ja", "「B」を3件中3番目に置きました。"],
  ])("announces a chapter moved by the keyboard in the interface language (%s)", async (language, said) => {
    await act(() => i18n.changeLanguage(language));
    open(fixtureChapters("ABC", 1));
    await dragWithKeys(screen.getByTestId("chapter-drag-1"), ["ArrowDown"]);
    expect(chapterIds(store().chapters)).toBe("ACB");
    expect(announcements()).toContain(said);
  });

  it("keeps a chapter in place when the pointer moves less than 8 px", () => {
    open(fixtureChapters("AB", 1));
    const handle = screen.getByTestId("chapter-drag-0");
    fireEvent.pointerDown(handle, { isPrimary: true, button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(document, { clientX: 10, clientY: 17 });
    fireEvent.pointerUp(document, { clientX: 10, clientY: 17 });
    expect(chapterIds(store().chapters)).toBe("AB");
    expect(commandHistory.history).toHaveLength(0);
  });
});

describe("redrawing after an edit", () => {
  const chapters = () =>
    fixtureChapters("ABC", 3).map((chapter) => ({
      ...chapter,
      steps: chapter.steps.map((step) => ({ ...step, imageId: `img_${step.id}` })),
    }));

  it.each([
    ["a step title edit", () => new UpdateStepFieldCommand(1, 1, "title", "new"), ["img_B2"], []],
    ["a step move within its chapter", () => new ReorderStepsCommand(1, 0, 2), [], ["B1", "B2", "B3"]],
    ["a chapter move", () => new ReorderChaptersCommand(0, 2), [], ["A", "B", "C"]],
    ["a chapter title edit", () => new UpdateChapterTitleCommand(2, "new"), [], []],
  ])("redraws only the thumbnails and sortable items that %s touches", (_case, build, thumbnailsRedrawn, itemsRedrawn) => {
    open(chapters());
    thumbnails.drawn = [];
    sortables.drawn.clear();
    act(() => commandHistory.execute(build()));
    expect(thumbnails.drawn).toEqual(thumbnailsRedrawn);
    expect([...sortables.drawn].sort()).toEqual(itemsRedrawn);
  });

  it("draws nothing outside the moved chapters while a chapter is picked up, moved, dropped and the move undone", async () => {
    // The page's own parts, each with how often it may draw in the action; the drag library's parts are left out.
    const PARTS = ["EditorPage", "TitleHeading", "HistoryButtons", "StepDetailPanel", "PreviewDialog", "ExportDialog", "SettingsDialog", "ChapterBlock", "StepList", "StepRow", "StepRowContents", "StepThumbnail"];
    const recorder = renderRecorder();
    const { container } = renderInEditor(
      <Profiler id="editor" onRender={recorder.onRender}>
        <EditorPage />
      </Profiler>,
      chapters().concat(fixtureChapters("DE", 3)),
    );
    // A step selected in a chapter that never moves: its detail panel has no cause to draw.
    act(() => store().selectStep(0, 1));
    const key = (chapterIndex: number, code: string, key = code) => () => fireEvent.keyDown(screen.getByTestId(`chapter-drag-${chapterIndex}`), { code, key });
    const swapped = { ChapterBlock: 2, StepRowContents: 6 };
    const actions: [string, () => void, Record<string, number>][] = [
      ["the pick-up", key(1, "Space", " "), {}],
      ["the move over the next chapter", key(1, "ArrowDown"), {}],
      // The first move makes the undo button usable, so it draws once.
      ["the drop", key(1, "Space", " "), { ...swapped, HistoryButtons: 1 }],
      ["a second chapter's pick-up", key(3, "Space", " "), {}],
      ["its move down", key(3, "ArrowDown"), {}],
      ["its drop, with undo already usable", key(3, "Space", " "), swapped],
      ["the undo, which makes redo usable", () => commandHistory.undo(), { ...swapped, HistoryButtons: 1 }],
      ["the redo", () => commandHistory.redo(), { ...swapped, HistoryButtons: 1 }],
    ];
    for (const [action, run, expected] of actions) {
      recorder.start(container);
      await act(async () => run());
      const drawn = recorder.drawn();
      const parts = Object.fromEntries(PARTS.filter((part) => drawn.has(part)).map((part) => [part, drawn.get(part)]));
      expect(parts, action).toEqual(expected);
    }
    expect(chapterIds(store().chapters)).toBe("ACBED");
  });

  it("draws a thumbnail only once its row comes near the chapter panel's view, and keeps it", () => {
    watchWithFakeObserver();
    thumbnails.drawn = [];
    open(chapters());
    FakeIntersectionObserver.report(screen.getByTestId("chapter-1"), true);
    expect(thumbnails.drawn.filter(Boolean)).toEqual([]);

    const row = screen.getByTestId("step-1-1");
    const observer = FakeIntersectionObserver.watching(row);
    expect(observer?.options.root).toBe(screen.getByTestId("chapter-panel"));
    thumbnails.drawn = [];
    FakeIntersectionObserver.report(row, true);
    expect(thumbnails.drawn).toEqual(["img_B2"]);
    expect(FakeIntersectionObserver.watching(row)).toBeUndefined();
  });
});

describe("a long chapter list", () => {
  const segmentsOf = (chapterIndex: number) => [...screen.getByTestId(`chapter-${chapterIndex}`).querySelectorAll<HTMLElement>("[data-segment]")];
  const rowsShown = (chapterIndex: number) =>
    [...(screen.queryByTestId(`chapter-${chapterIndex}`)?.querySelectorAll("[aria-selected]") ?? [])].map((row) => row.getAttribute("data-testid"));
  const range = (c: number, from: number, to: number) => Array.from({ length: to - from }, (_, s) => `step-${c}-${from + s}`);

  // Chapters of one step stand 136 px apart before any is measured, so the first twelve fill two 768 px screens.
  const slotOf = (id: string) => document.querySelector<HTMLElement>(`[data-chapter="${id}"]`)!;
  const chaptersDrawn = () => screen.queryAllByTestId(/^chapter-drag-/).length;

  it("draws the chapters of the first screens and blank boxes of their height for the others, each drawn while near the view", () => {
    watchWithFakeObserver();
    open(Array.from({ length: 60 }, (_, index) => fixtureChapter(`C${index}`, 1)));
    expect(chaptersDrawn()).toBe(12);
    expect(screen.queryByTestId("chapter-59")).toBeNull();
    expect(slotOf("C59").style.height).toBe("136px");

    FakeIntersectionObserver.report(slotOf("C59"), true);
    expect(screen.getByTestId("chapter-59")).toHaveTextContent("C59");
    expect(slotOf("C59").style.height).toBe("");
    FakeIntersectionObserver.report(slotOf("C0"), false);
    expect(screen.queryByTestId("chapter-0")).toBeNull();
    expect(slotOf("C0").style.height).toBe("136px");
    expect(chaptersDrawn()).toBe(12);
  });

  it("keeps the selected step's chapter drawn and a collapsed chapter collapsed while it is off the page", async () => {
    watchWithFakeObserver();
    open(Array.from({ length: 60 }, (_, index) => fixtureChapter(`C${index}`, 1)));
    act(() => store().selectStep(40, 0));
    expect(screen.getByTestId("step-40-0")).toHaveAttribute("aria-selected", "true");

    await userEvent.click(screen.getByTestId("chapter-toggle-1"));
    FakeIntersectionObserver.report(slotOf("C1"), false);
    expect(screen.queryByTestId("chapter-1")).toBeNull();
    FakeIntersectionObserver.report(slotOf("C1"), true);
    expect(screen.getByTestId("chapter-toggle-1")).toHaveAttribute("aria-expanded", "false");
  });

  it("moves a chapter taller than the view by the keyboard onto the next one, which the drag draws", async () => {
    watchWithFakeObserver();
    open([fixtureChapter("A", 45), fixtureChapter("B", 3), fixtureChapter("C", 3)]);
    expect(screen.queryByTestId("chapter-1")).toBeNull();
    await dragWithKeys(screen.getByTestId("chapter-drag-0"), ["ArrowDown"]);
    expect(chapterIds(store().chapters)).toBe("BAC");
    expect(announcements()).toContain("A was dropped at position 2 of 3.");
  });

  it("draws the rows of the segments near the view and a blank box of their height for the others", () => {
    watchWithFakeObserver();
    open([fixtureChapter("A", 45)]);
    expect(rowsShown(0)).toEqual([]);
    expect(segmentsOf(0).map((segment) => segment.style.height)).toEqual(["1156px", "1156px", "286px"]);

    FakeIntersectionObserver.report(segmentsOf(0)[1], true);
    expect(rowsShown(0)).toEqual(range(0, 20, 40));
    expect(segmentsOf(0)[1].style.height).toBe("");

    FakeIntersectionObserver.report(segmentsOf(0)[1], false);
    expect(rowsShown(0)).toEqual([]);
    expect(segmentsOf(0)[1].style.height).toBe("1156px");
  });

  it("keeps the selected step's segment drawn out of view, and follows the step when it moves", () => {
    watchWithFakeObserver();
    open([fixtureChapter("A", 45), fixtureChapter("B", 3)]);
    act(() => store().selectStep(0, 41));
    expect(rowsShown(0)).toEqual(range(0, 40, 45));
    expect(rowsShown(1)).toEqual([]);
    act(() => commandHistory.execute(new ReorderChaptersCommand(0, 1)));
    expect(rowsShown(1)).toEqual(range(1, 40, 45));
    act(() => commandHistory.execute(new ReorderStepsCommand(1, 41, 2)));
    expect(rowsShown(1)).toEqual(range(1, 0, 20));
  });

  it("keeps the rows a drag started among until the drop, even once they leave the view", async () => {
    watchWithFakeObserver();
    open([fixtureChapter("A", 3)]);
    FakeIntersectionObserver.report(segmentsOf(0)[0], true);
    const handle = screen.getByTestId("step-drag-0-0");
    fireEvent.keyDown(handle, { code: "Space", key: " " });
    await act(async () => {});
    FakeIntersectionObserver.report(segmentsOf(0)[0], false);
    fireEvent.keyDown(handle, { code: "ArrowDown", key: "ArrowDown" });
    await act(async () => {});
    expect(rowsShown(0)).toEqual(range(0, 0, 3));
    fireEvent.keyDown(handle, { code: "Space", key: " " });
    await act(async () => {});
    expect(store().chapters[0].steps.map((step) => step.id)).toEqual(["A2", "A1", "A3"]);
    expect(rowsShown(0)).toEqual([]);
  });

  it("visits only the step rows drawn when a chapter is moved by the keyboard", async () => {
    watchWithFakeObserver();
    open(fixtureChapters("ABC", 3));
    FakeIntersectionObserver.report(screen.getByTestId("chapter-1"), true);
    sortables.drawn.clear();
    await dragWithKeys(screen.getByTestId("chapter-drag-0"), ["ArrowDown"]);
    expect(chapterIds(store().chapters)).toBe("BAC");
    expect([...sortables.drawn].sort()).toEqual(["A", "B", "B1", "B2", "B3", "C"]);
  });
});

function watchWithFakeObserver() {
  vi.stubGlobal("IntersectionObserver", FakeIntersectionObserver);
  onTestFinished(() => {
    vi.unstubAllGlobals();
  });
}

/** Stands in for the browser's observer; a test says when the elements it watches come into view or leave it. */
class FakeIntersectionObserver {
  private static live = new Set<FakeIntersectionObserver>();
  private targets = new Set<Element>();
  constructor(
    private readonly callback: IntersectionObserverCallback,
    readonly options: IntersectionObserverInit = {},
  ) {
    FakeIntersectionObserver.live.add(this);
  }
  /** The observer watching `element` or something inside it. */
  static watching(element: Element) {
    return [...FakeIntersectionObserver.live].find((observer) => [...observer.targets].some((target) => element.contains(target)));
  }
  /** Tells every observer that what it watches inside `element` (the element included) is now in view, or out of it. */
  static report(element: Element, inView: boolean) {
    act(() => {
      for (const observer of [...FakeIntersectionObserver.live]) {
        const entries = [...observer.targets]
          .filter((target) => element.contains(target))
          .map((target) => ({ target, isIntersecting: inView }) as IntersectionObserverEntry);
        if (entries.length) observer.callback(entries, observer as unknown as IntersectionObserver);
      }
    });
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  takeRecords() {
    return [];
  }
  disconnect() {
    this.targets.clear();
    FakeIntersectionObserver.live.delete(this);
  }
}

describe("shortcuts on the page", () => {
  it("undoes in a text field through the history and redoes with both redo keys", async () => {
    open();
    await userEvent.click(screen.getByTestId("editor-title"));
    await userEvent.type(screen.getByTestId("editor-title-input"), "!{Enter}");
    await userEvent.click(screen.getByTestId("add-chapter-button"));
    await userEvent.click(screen.getByTestId("editor-title"));
    const input = screen.getByTestId("editor-title-input");
    fireEvent.keyDown(input, { key: "z", ctrlKey: true });
    expect(store().chapters).toHaveLength(2);
    fireEvent.keyDown(input, { key: "z", ctrlKey: true });
    expect(store().title).toBe("手順書");
    fireEvent.keyDown(input, { key: "Z", ctrlKey: true, shiftKey: true });
    expect(store().title).toBe("手順書!");
    fireEvent.keyDown(input, { key: "Y", ctrlKey: true, shiftKey: true });
    expect(store().chapters).toHaveLength(2);
    fireEvent.keyDown(input, { key: "y", metaKey: true });
    expect(store().chapters).toHaveLength(3);
  });

  it("opens the settings with Ctrl+comma, and the buttons open preview and export", async () => {
    open();
    fireEvent.keyDown(document.body, { key: ",", ctrlKey: true });
    expect(await screen.findByTestId("settings-dialog")).toBeInTheDocument();
    fireEvent.click(screen.getByTestId("preview-button"));
    fireEvent.click(screen.getByTestId("export-button"));
    expect(screen.getByTestId("preview-dialog")).toBeInTheDocument();
    expect(screen.getByTestId("export-dialog")).toBeInTheDocument();
  });
});

describe("saving", () => {
  it("saves, drops the autosave and shows Saved for 2 s", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      open();
      store().updateStepTitle(0, 0, "x");
      fireEvent.click(screen.getByTestId("save-button"));
      expect(await screen.findByTestId("save-toast")).toHaveTextContent("Saved");
      expect(project.discardAutosave).toHaveBeenCalledTimes(1);
      expect(store().isDirty).toBe(false);
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(screen.queryByTestId("save-toast")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps a later error on screen when an earlier success's time runs out", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      open();
      fireEvent.keyDown(window, { key: "s", ctrlKey: true });
      expect(await screen.findByTestId("save-toast")).toHaveTextContent("Saved");
      await act(() => vi.advanceTimersByTimeAsync(1000));
      project.saveCurrentProject.mockRejectedValueOnce("プロジェクトファイルの保存に失敗しました: disk full");
      fireEvent.keyDown(window, { key: "s", ctrlKey: true });
      await waitFor(() => expect(screen.getByTestId("save-toast")).toHaveTextContent("Save error: プロジェクトファイルの保存に失敗しました: disk full"));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(screen.getByTestId("save-toast")).toHaveTextContent("Save error");
    } finally {
      vi.useRealTimers();
    }
  });

  it("ignores a second save while one runs and still counts a save whose autosave removal failed", async () => {
    let finish!: () => void;
    project.saveCurrentProject.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    project.discardAutosave.mockRejectedValue("オートセーブファイルの削除に失敗しました: busy");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    open();
    fireEvent.click(screen.getByTestId("save-button"));
    expect(screen.getByTestId("save-button")).toBeDisabled();
    fireEvent.keyDown(window, { key: "s", ctrlKey: true });
    expect(project.saveCurrentProject).toHaveBeenCalledTimes(1);
    await act(async () => finish());
    expect(await screen.findByTestId("save-toast")).toHaveTextContent("Saved");
    expect(warn).toHaveBeenCalledWith("[editor] failed to delete autosave after save:", "オートセーブファイルの削除に失敗しました: busy");
    expect(screen.getByTestId("save-button")).toBeEnabled();
  });
});

describe("closing", () => {
  it("leaves an unchanged manual at once, keeping the video", async () => {
    useAppStore.setState({ trimStartSec: 3 });
    open();
    expect(project.startAutosaveTimer).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByTestId("editor-close-button"));
    expect(screen.queryByTestId("confirm-dialog")).toBeNull();
    expect(useAppStore.getState()).toMatchObject({ currentPage: "main", sessionId: null, trimStartSec: 3 });
    expect(store()).toMatchObject({ title: "", chapters: [] });
    expect(project.stopAutosaveTimer).toHaveBeenCalled();
  });

  it("asks before leaving a manual that no project holds yet, even once autosaved", async () => {
    open();
    act(() => useEditorStore.setState({ isDirty: false, isSaved: false }));
    await userEvent.click(screen.getByTestId("editor-close-button"));
    expect(await screen.findByTestId("confirm-dialog")).toHaveTextContent("You have unsaved changes. Close without saving?");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(useAppStore.getState().currentPage).toBe("editor");
  });

  it("asks before discarding changes and keeps everything when cancelled", async () => {
    open();
    await userEvent.click(screen.getByTestId("add-chapter-button"));
    await userEvent.click(screen.getByTestId("editor-close-button"));
    const dialog = await screen.findByTestId("confirm-dialog");
    expect(dialog).toHaveTextContent("You have unsaved changes. Close without saving?");
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(useAppStore.getState().currentPage).toBe("editor");
    expect(commandHistory.canUndo()).toBe(true);
    expect(project.stopAutosaveTimer).not.toHaveBeenCalled();

    await userEvent.click(screen.getByTestId("editor-close-button"));
    await userEvent.click(await screen.findByRole("button", { name: "Discard and Go Back" }));
    expect(useAppStore.getState().currentPage).toBe("main");
    expect(commandHistory.canUndo()).toBe(false);
    expect(store().isDirty).toBe(false);
  });
});
