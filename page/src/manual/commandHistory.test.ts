import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type Annotation, createArrowAnnotation, createBlurAnnotation, createRectAnnotation } from "@/model/annotation";
import {
  AddChapterCommand,
  AddStepCommand,
  ChangeStepImageCommand,
  CommandHistory,
  DeleteChapterCommand,
  DeleteStepCommand,
  type EditCommand,
  ReorderChaptersCommand,
  ReorderStepsCommand,
  SetAnnotationsCommand,
  UpdateChapterTitleCommand,
  UpdateCropRectCommand,
  UpdateStepFieldCommand,
  UpdateTitleCommand,
} from "./commandHistory";
import { type EditorState, useEditorStore } from "./editorStore";
import { chapterIds, fixtureChapters, fixtureStep, stepIds } from "@/editor/testing/manualFixture";

const store = () => useEditorStore.getState();
const FULL_HD = { width: 1920, height: 1080 };
let history: CommandHistory;

/** Chapters A and B with two steps each; step B1 carries an image, a crop and an annotation. */
function load() {
  const chapters = fixtureChapters("AB", 2);
  chapters[1].steps[0] = fixtureStep("B1", {
    imageId: "img_0003",
    cropRect: { x: 0.1, y: 0.1, width: 0.5, height: 0.5 },
    annotations: [createRectAnnotation(1, 1, 5, 5)],
    actions: ["click"],
  });
  store().initializeFromAnalysis({ title: "手順書", chapters });
}

/** The parts of the state that commands change, in a form that compares by value. */
function snapshot(state: EditorState = store()) {
  const { title, chapters, selectedChapterIndex, selectedStepIndex } = state;
  return JSON.parse(JSON.stringify({ title, chapters, selectedChapterIndex, selectedStepIndex }));
}

beforeEach(() => {
  vi.useFakeTimers();
  history = new CommandHistory();
  store().resetEditor();
  load();
});

afterEach(() => vi.useRealTimers());

describe("each command does, undoes and redoes exactly its change", () => {
  const crop = { x: 0.2, y: 0.3, width: 0.4, height: 0.4 };
  const arrow = createArrowAnnotation(0, 0, 9, 9);
  const cases: [string, () => EditCommand, (state: EditorState) => unknown, unknown][] = [
    ["UpdateTitleCommand", () => new UpdateTitleCommand("新"), (s) => s.title, "新"],
    ["UpdateChapterTitleCommand", () => new UpdateChapterTitleCommand(1, "章"), (s) => s.chapters[1].chapterTitle, "章"],
    ["AddChapterCommand", () => new AddChapterCommand(), (s) => s.chapters.map((c) => c.chapterTitle).join(), "A,B,新しいチャプター"],
    ["DeleteChapterCommand", () => new DeleteChapterCommand(0), (s) => chapterIds(s.chapters), "B"],
    ["ReorderChaptersCommand", () => new ReorderChaptersCommand(0, 1), (s) => chapterIds(s.chapters), "BA"],
    ["AddStepCommand", () => new AddStepCommand(0, 2), (s) => s.chapters[0].steps.map((x) => x.stepTitle).join(), "A1,A2,新しいステップ"],
    ["DeleteStepCommand", () => new DeleteStepCommand(1, 0), (s) => stepIds(s.chapters[1]), "B2"],
    ["ReorderStepsCommand", () => new ReorderStepsCommand(1, 1, 0), (s) => stepIds(s.chapters[1]), "B2,B1"],
    ["UpdateStepFieldCommand title", () => new UpdateStepFieldCommand(1, 0, "title", "t"), (s) => s.chapters[1].steps[0].stepTitle, "t"],
    ["UpdateStepFieldCommand goal", () => new UpdateStepFieldCommand(1, 0, "goal", "g"), (s) => s.chapters[1].steps[0].goal, "g"],
    ["UpdateStepFieldCommand actions", () => new UpdateStepFieldCommand(1, 0, "actions", ["a", "b"]), (s) => s.chapters[1].steps[0].actions, ["a", "b"]],
    ["UpdateStepFieldCommand notes", () => new UpdateStepFieldCommand(1, 0, "notes", ["n"]), (s) => s.chapters[1].steps[0].notes, ["n"]],
    ["ChangeStepImageCommand", () => new ChangeStepImageCommand(1, 0, "img_0003_c2"), (s) => s.chapters[1].steps[0].imageId, "img_0003_c2"],
    ["UpdateCropRectCommand", () => new UpdateCropRectCommand(1, 0, crop, FULL_HD), (s) => s.chapters[1].steps[0].cropRect, crop],
    ["UpdateCropRectCommand removing", () => new UpdateCropRectCommand(1, 0, undefined, FULL_HD), (s) => "cropRect" in s.chapters[1].steps[0], false],
    ["SetAnnotationsCommand", () => new SetAnnotationsCommand(1, 0, [arrow]), (s) => s.chapters[1].steps[0].annotations, [arrow]],
  ];

  it.each(cases)("%s", (_name, build, read, changed) => {
    const before = snapshot();
    history.execute(build());
    const after = snapshot();
    expect(read(store())).toEqual(changed);
    expect(store().isDirty).toBe(true);

    store().clearDirty();
    history.undo();
    expect(snapshot()).toEqual(before);
    expect(store().isDirty).toBe(true);

    history.redo();
    expect(read(store())).toEqual(changed);
    // Added items get a new id on redo; everything else is the state from before the undo.
    const ignoreIds = (state: ReturnType<typeof snapshot>) =>
      JSON.stringify(state).replace(/"id":"[0-9a-f-]{36}"/g, '"id":"new"');
    expect(ignoreIds(snapshot())).toEqual(ignoreIds(after));
  });

  it("a changed image keeps the crop and the annotations", () => {
    const { cropRect, annotations } = store().chapters[1].steps[0];
    history.execute(new ChangeStepImageCommand(1, 0, "manual_1700000000000"));
    expect(store().chapters[1].steps[0]).toMatchObject({ imageId: "manual_1700000000000", cropRect, annotations });
  });

  it("a removed crop comes back on undo, and a step without one gets none again", () => {
    history.execute(new UpdateCropRectCommand(1, 0, undefined, FULL_HD));
    history.execute(new UpdateCropRectCommand(0, 0, { x: 0, y: 0, width: 1, height: 0.5 }, FULL_HD));
    history.undo();
    history.undo();
    expect(store().chapters[0].steps[0]).not.toHaveProperty("cropRect");
    expect(store().chapters[1].steps[0].cropRect).toEqual({ x: 0.1, y: 0.1, width: 0.5, height: 0.5 });
  });

  it.each([
    ["a chapter", () => new AddChapterCommand(), () => store().chapters.at(-1)!.id],
    ["a step", () => new AddStepCommand(0, 2), () => store().chapters[0].steps[2].id],
  ])("redo of an added %s adds a blank one with a new id", (_case, build, newId) => {
    history.execute(build());
    const first = newId();
    history.undo();
    history.redo();
    expect(newId()).not.toBe(first);
  });
});

describe("a crop change keeps the annotations on what they mark", () => {
  // A blur over (600, 300)-(700, 350) and an arrow to (650, 320) on a 1920 x 1080 screenshot, uncropped at first.
  const blur = createBlurAnnotation(600, 300, 100, 50);
  const arrow = createArrowAnnotation(500, 200, 650, 320);
  // Each change runs after the one above it; positions are in pixels of the image as cropped then.
  const changes: [string, { x: number; y: number; width: number; height: number } | undefined, [number, number]][] = [
    ["apply", { x: 0.25, y: 0.25, width: 0.5, height: 0.5 }, [120, 30]],
    ["narrow past the blur, which is kept", { x: 0.5, y: 0.5, width: 0.25, height: 0.25 }, [-360, -240]],
    ["widen, which takes it in again", { x: 0.1, y: 0.1, width: 0.8, height: 0.8 }, [408, 192]],
    ["reset", undefined, [600, 300]],
  ];
  const stepNow = () => store().chapters[0].steps[0];

  it("moves every annotation by the change of the crop's corner, one undo step each", () => {
    store().setStepAnnotations(0, 0, [blur, arrow]);
    const positions: Annotation[][] = [stepNow().annotations];
    for (const [name, crop, [x, y]] of changes) {
      history.execute(new UpdateCropRectCommand(0, 0, crop, FULL_HD));
      const [movedBlur, movedArrow] = stepNow().annotations;
      expect({ name, crop: stepNow().cropRect, x: movedBlur.x, y: movedBlur.y }).toEqual({ name, crop, x, y });
      // The arrow moves with it, tail and tip, so it still points at the same spot.
      expect(movedArrow).toMatchObject({ x: x - 100, y: y - 100, endX: x + 50, endY: y + 20 });
      expect(movedBlur).toMatchObject({ id: blur.id, width: 100, height: 50 });
      positions.push(stepNow().annotations);
    }
    expect(stepNow().annotations).toEqual([blur, arrow]);

    for (let at = changes.length - 1; at >= 0; at--) {
      history.undo();
      expect(stepNow().annotations).toEqual(positions[at]);
      expect(stepNow().cropRect).toEqual(at === 0 ? undefined : changes[at - 1][1]);
    }
    history.redo();
    expect(stepNow().annotations).toEqual(positions[1]);
  });
});

describe("undo restores the same objects and keeps the selection on them", () => {
  it.each([
    ["a chapter before the selected one", () => new DeleteChapterCommand(0), [1, 1]],
    ["the selected chapter", () => new DeleteChapterCommand(1), [null, null]],
    ["a step before the selected one", () => new DeleteStepCommand(1, 0), [1, 1]],
    ["a step in another chapter", () => new DeleteStepCommand(0, 0), [1, 1]],
    ["the selected step", () => new DeleteStepCommand(1, 1), [null, null]],
  ] as const)("deleting %s", (_case, build, afterUndo) => {
    useEditorStore.setState({ selectedChapterIndex: 1, selectedStepIndex: 1 });
    const selectedStep = store().chapters[1].steps[1];
    history.execute(build());
    history.undo();
    expect([store().selectedChapterIndex, store().selectedStepIndex]).toEqual(afterUndo);
    if (afterUndo[0] !== null) expect(store().chapters[1].steps[1]).toBe(selectedStep);
  });

  it("undoing an added chapter that was selected clears the selection", () => {
    history.execute(new AddChapterCommand());
    useEditorStore.setState({ selectedChapterIndex: 2, selectedStepIndex: 0 });
    history.undo();
    expect([store().selectedChapterIndex, store().selectedStepIndex]).toEqual([null, null]);
  });

  it("brings back a deleted chapter with its id and steps at its place", () => {
    const deleted = store().chapters[0];
    history.execute(new DeleteChapterCommand(0));
    history.undo();
    expect(store().chapters[0]).toBe(deleted);
  });

  it("brings back a deleted step as the same object without touching other chapters", () => {
    const deleted = store().chapters[1].steps[0];
    const other = store().chapters[0];
    history.execute(new DeleteStepCommand(1, 0));
    history.undo();
    expect(store().chapters[1].steps[0]).toBe(deleted);
    expect(store().chapters[0]).toBe(other);
  });
});

describe("the history", () => {
  it("keeps the last 50 of 51 commands", () => {
    for (let n = 1; n <= 51; n += 1) history.execute(new UpdateTitleCommand(`t${n}`));
    for (let n = 0; n < 50; n += 1) history.undo();
    expect(store().title).toBe("t1");
    expect(history.canUndo()).toBe(false);
    history.undo();
    expect(store().title).toBe("t1");
    for (let n = 0; n < 50; n += 1) history.redo();
    expect(store().title).toBe("t51");
    expect(history.canRedo()).toBe(false);
  });

  it("drops the redo tail on a new command and on the first keystroke of a run", () => {
    for (const title of ["a", "b", "c"]) history.execute(new UpdateTitleCommand(title));
    history.undo();
    history.undo();
    expect(history.canRedo()).toBe(true);
    history.execute(new UpdateTitleCommand("d"));
    expect(history.canRedo()).toBe(false);
    history.undo();
    history.executeDebouncedText("step-0-0-title", new UpdateStepFieldCommand(0, 0, "title", "x"));
    expect(history.canRedo()).toBe(false);
    history.flushPendingText();
    history.undo();
    history.undo();
    expect(store().title).toBe("手順書");
  });

  it("does nothing and tells nobody on an undo or redo with nothing to do", () => {
    const listener = vi.fn();
    history.subscribe(listener);
    history.undo();
    history.redo();
    expect(listener).not.toHaveBeenCalled();
  });

  it("tells each listener once per change, in order, until it unsubscribes", () => {
    const calls: string[] = [];
    const first = () => calls.push("first");
    const stopFirst = history.subscribe(first);
    history.subscribe(first);
    history.subscribe(() => calls.push("second"));
    history.execute(new UpdateTitleCommand("x"));
    stopFirst();
    history.undo();
    expect(calls).toEqual(["first", "second", "second"]);
  });

  it("passes on what a command throws", () => {
    const failing: EditCommand = {
      execute: () => {
        throw new Error("boom");
      },
      undo: () => {},
    };
    expect(() => history.execute(failing)).toThrow("boom");
  });
});

describe("merged typing", () => {
  const type = (field: "title" | "goal", text: string, c = 0, s = 0) =>
    history.executeDebouncedText(`step-${c}-${s}-${field}`, new UpdateStepFieldCommand(c, s, field, text));
  const entries = () => history.history.length;

  it("merges keystrokes less than 300 ms apart into one entry", () => {
    const listener = vi.fn();
    history.subscribe(listener);
    type("title", "x");
    vi.advanceTimersByTime(299);
    type("title", "xy");
    vi.advanceTimersByTime(299);
    type("title", "xyz");
    expect(history.canUndo()).toBe(true);
    expect(entries()).toBe(0);
    expect(listener).not.toHaveBeenCalled();
    vi.advanceTimersByTime(300);
    expect(entries()).toBe(1);
    expect(listener).toHaveBeenCalledTimes(1);
    history.undo();
    expect(store().chapters[0].steps[0].stepTitle).toBe("A1");
    history.redo();
    expect(store().chapters[0].steps[0].stepTitle).toBe("xyz");
  });

  it.each([
    ["a pause of 300 ms", () => vi.advanceTimersByTime(300), 2],
    ["a pause of 299 ms", () => vi.advanceTimersByTime(299), 1],
    ["a keystroke in another field", () => type("goal", "g"), 3],
    ["a keystroke in another step", () => type("title", "q", 0, 1), 3],
    ["another command", () => history.execute(new UpdateTitleCommand("T")), 3],
  ])("ends a run at %s", (_case, between, expected) => {
    type("title", "a");
    between();
    type("title", "ab");
    history.flushPendingText();
    expect(entries()).toBe(expected);
  });

  it("records a run and undoes it in one call when undo comes during it", () => {
    type("title", "a");
    type("title", "ab");
    history.undo();
    expect(store().chapters[0].steps[0].stepTitle).toBe("A1");
    expect(history.canRedo()).toBe(true);
  });

  it("clear drops a pending run without recording it, leaving its text", () => {
    const listener = vi.fn();
    history.subscribe(listener);
    type("title", "kept");
    history.clear();
    expect(listener).toHaveBeenCalledTimes(1);
    expect(history.canUndo()).toBe(false);
    vi.advanceTimersByTime(1000);
    expect(entries()).toBe(0);
    expect(store().chapters[0].steps[0].stepTitle).toBe("kept");
  });
});
