import { beforeEach, describe, expect, it } from "vitest";
import { createRectAnnotation } from "@/model/annotation";
import { type EditorStore, hasUnsavedWork, selectedStepOf, useEditorStore } from "./editorStore";
import { createChapter, createStep, moveItem } from "@/model/manual";
import { chapterIds, fixtureChapters, stepIds } from "@/editor/testing/manualFixture";

const store = () => useEditorStore.getState();

function load(names: string, stepCount = 0, selection: [number | null, number | null] = [null, null]) {
  store().initializeFromAnalysis({ title: "手順書", chapters: fixtureChapters(names, stepCount) });
  useEditorStore.setState({ selectedChapterIndex: selection[0], selectedStepIndex: selection[1] });
}

const selection = () => [store().selectedChapterIndex, store().selectedStepIndex];

beforeEach(() => store().resetEditor());

describe("moveItem", () => {
  it.each([
    ["forwards", 0, 3, "BCDA"],
    ["backwards", 3, 0, "DABC"],
    ["to the neighbour", 1, 2, "ACBD"],
    ["onto itself", 2, 2, "ABCD"],
  ])("moves %s", (_case, from, to, expected) => {
    const list = [..."ABCD"];
    const moved = moveItem(list, from, to);
    expect(moved.join("")).toBe(expected);
    expect(moved).not.toBe(list);
    expect(list.join("")).toBe("ABCD");
  });
});

describe("factories", () => {
  it("make blank, manual items with fresh ids", () => {
    const [a, b] = [createStep(), createStep()];
    expect(a).toEqual({
      id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
      stepTitle: "新しいステップ",
      goal: "",
      actions: [],
      notes: [],
      imageId: "",
      imageTime: "00:00",
      isManual: true,
      candidateImageIds: [],
      annotations: [],
    });
    expect(a.id).not.toBe(b.id);
    expect(a).not.toHaveProperty("cropRect");
    expect(createChapter()).toEqual({ id: expect.any(String), chapterTitle: "新しいチャプター", chapterGoal: "", steps: [] });
  });
});

describe("loading and clearing", () => {
  it("takes a manual over as it is, with no selection and unchanged", () => {
    const chapters = fixtureChapters("AB", 1);
    useEditorStore.setState({ selectedChapterIndex: 1, selectedStepIndex: 0, isDirty: true });
    store().initializeFromAnalysis({ title: "T", chapters });
    expect(store()).toMatchObject({ title: "T", selectedChapterIndex: null, selectedStepIndex: null, isDirty: false });
    expect(store().chapters).toBe(chapters);
  });

  it("empties the manual on reset and only lowers the flag on clearDirty", () => {
    load("AB", 1, [0, 0]);
    store().updateStepTitle(0, 0, "x");
    const chapters = store().chapters;
    store().clearDirty();
    expect(store()).toMatchObject({ isDirty: false, title: "手順書", selectedChapterIndex: 0, selectedStepIndex: 0 });
    expect(store().chapters).toBe(chapters);
    store().resetEditor();
    expect(store()).toMatchObject({ title: "", chapters: [], selectedChapterIndex: null, selectedStepIndex: null });
  });

  it.each<[string, (s: EditorStore) => void, boolean]>([
    ["opened from a project", (s) => s.initializeFromAnalysis({ title: "T", chapters: [] }), false],
    ["opened unsaved (an analysis result)", (s) => s.initializeFromAnalysis({ title: "T", chapters: [] }, { unsaved: true }), true],
    ["opened unsaved, then autosaved", (s) => (s.initializeFromAnalysis({ title: "T", chapters: [] }, { unsaved: true }), s.clearDirty()), true],
    ["opened unsaved, then saved", (s) => (s.initializeFromAnalysis({ title: "T", chapters: [] }, { unsaved: true }), s.markSaved(), s.clearDirty()), false],
    ["saved, then edited", (s) => (s.initializeFromAnalysis({ title: "T", chapters: [] }), s.setTitle("U")), true],
    ["opened unsaved, then emptied", (s) => (s.initializeFromAnalysis({ title: "T", chapters: [] }, { unsaved: true }), s.resetEditor()), false],
  ])("counts as unsaved work when %s: %s", (_case, steps, unsaved) => {
    steps(store());
    expect(hasUnsavedWork(store())).toBe(unsaved);
  });

  it("selects without marking the manual changed", () => {
    load("AB", 2);
    store().selectStep(1, 1);
    expect(selection()).toEqual([1, 1]);
    expect(store().isDirty).toBe(false);
    expect(selectedStepOf(store())?.id).toBe("B2");
    store().selectStep(1, 5);
    expect(selectedStepOf(store())).toBeUndefined();
  });
});

describe("selection after moving a chapter, with C selected", () => {
  it.each([
    [0, 3, "BCDA", 1],
    [3, 0, "DABC", 3],
    [2, 0, "CABD", 0],
    [3, 2, "ABDC", 3],
    [0, 1, "BACD", 2],
  ])("from %i to %i gives %s with chapter %i selected", (from, to, order, selected) => {
    load("ABCD", 1, [2, 0]);
    store().reorderChapters(from, to);
    expect(chapterIds(store().chapters)).toBe(order);
    expect(selection()).toEqual([selected, 0]);
    expect(store().chapters[selected].id).toBe("C");
  });

  it("keeps an empty selection empty", () => {
    load("ABCD");
    store().reorderChapters(0, 3);
    expect(selection()).toEqual([null, null]);
  });
});

describe("selection after deleting", () => {
  it.each([
    ["the selected chapter", "ABC", "chapter", 1, [1, 1], [null, null]],
    ["a chapter before it", "ABC", "chapter", 0, [1, 1], [0, 1]],
    ["a chapter after it", "ABC", "chapter", 2, [1, 1], [1, 1]],
    ["the only chapter", "A", "chapter", 0, [0, 0], [null, null]],
    ["the selected step", "ABC", "step", 1, [0, 1], [null, null]],
    ["the selected last step", "ABC", "step", 2, [0, 2], [null, null]],
    ["an earlier step of its chapter", "ABC", "step", 0, [0, 2], [0, 1]],
    ["a later step of its chapter", "ABC", "step", 2, [0, 1], [0, 1]],
    ["a step of another chapter", "ABC", "step", 0, [1, 1], [1, 1]],
  ] as const)("%s", (_case, names, kind, index, before, after) => {
    load(names, 3, [before[0], before[1]]);
    if (kind === "chapter") store().deleteChapter(index);
    else store().deleteStep(0, index);
    expect(selection()).toEqual(after);
    expect(store().isDirty).toBe(true);
  });
});

describe("selection after moving a step", () => {
  it.each([
    ["the selected step itself", 0, 1, 3, [0, 1], [0, 3], "A1,A3,A4,A2"],
    ["a step from before it to after it", 0, 0, 2, [0, 1], [0, 0], "A2,A3,A1,A4"],
    ["a step from after it to before it", 0, 3, 0, [0, 1], [0, 2], "A4,A1,A2,A3"],
    ["a step in another chapter", 1, 0, 3, [0, 1], [0, 1], "A1,A2,A3,A4"],
  ] as const)("%s", (_case, chapter, from, to, before, after, chapterAOrder) => {
    load("AB", 4, [before[0], before[1]]);
    store().reorderSteps(chapter, from, to);
    expect(selection()).toEqual(after);
    expect(stepIds(store().chapters[0])).toBe(chapterAOrder);
  });
});

describe("edits", () => {
  const crop = { x: 0.1, y: 0.2, width: 0.5, height: 0.5 };
  const rect = createRectAnnotation(1, 2, 3, 4);
  // Each edit aims at chapter c; chapter 1 exists, chapter 9 does not.
  const edits: [string, (s: EditorStore, c: number) => void, (s: EditorStore) => unknown, unknown][] = [
    ["updateChapterTitle", (s, c) => s.updateChapterTitle(c, "新"), (s) => s.chapters[1].chapterTitle, "新"],
    ["updateStepTitle", (s, c) => s.updateStepTitle(c, 0, "t"), (s) => s.chapters[1].steps[0].stepTitle, "t"],
    ["updateStepGoal", (s, c) => s.updateStepGoal(c, 0, "g"), (s) => s.chapters[1].steps[0].goal, "g"],
    ["updateStepActions", (s, c) => s.updateStepActions(c, 0, ["a", "b"]), (s) => s.chapters[1].steps[0].actions, ["a", "b"]],
    ["updateStepNotes", (s, c) => s.updateStepNotes(c, 0, ["n"]), (s) => s.chapters[1].steps[0].notes, ["n"]],
    ["updateStepImageId", (s, c) => s.updateStepImageId(c, 0, "img_0002"), (s) => s.chapters[1].steps[0].imageId, "img_0002"],
    ["updateStepCropRect", (s, c) => s.updateStepCropRect(c, 0, crop), (s) => s.chapters[1].steps[0].cropRect, crop],
    ["setStepAnnotations", (s, c) => s.setStepAnnotations(c, 0, [rect]), (s) => s.chapters[1].steps[0].annotations, [rect]],
    ["deleteStep", (s, c) => s.deleteStep(c, 1), (s) => stepIds(s.chapters[1]), "B1"],
  ];

  it.each(edits)("%s changes its part, marks the manual and keeps every other object", (_name, edit, read, value) => {
    load("ABC", 2);
    const before = store().chapters;
    edit(store(), 1);
    const after = store().chapters;
    expect(read(store())).toEqual(value);
    expect(store().isDirty).toBe(true);
    expect(after).not.toBe(before);
    expect(after[0]).toBe(before[0]);
    expect(after[2]).toBe(before[2]);
    expect(after[1].steps[0].id).toBe("B1");
    if (after[1].steps.length === 2) expect(after[1].steps[1]).toBe(before[1].steps[1]);
    expect(before[1]).toMatchObject({ chapterTitle: "B", steps: [{ stepTitle: "B1", goal: "", imageId: "" }, {}] });
  });

  it.each([
    ...edits.map(([name, edit]) => [name, (s: EditorStore) => edit(s, 9)] as const),
    ["deleteChapter", (s: EditorStore) => s.deleteChapter(7)] as const,
    ["deleteStep of a missing step", (s: EditorStore) => s.deleteStep(0, 7)] as const,
  ])("%s on indexes that name nothing changes no chapter but marks the manual", (_name, edit) => {
    load("ABC", 2);
    const before = store().chapters;
    edit(store());
    expect(store().chapters).toBe(before);
    expect(store().isDirty).toBe(true);
  });

  it("removing the crop drops the key", () => {
    load("A", 1);
    store().updateStepCropRect(0, 0, crop);
    store().updateStepCropRect(0, 0, undefined);
    expect(store().chapters[0].steps[0]).not.toHaveProperty("cropRect");
    expect(JSON.stringify(store().chapters[0].steps[0])).not.toContain("crop");
  });

  it.each([
    ["at the start", 0, "new,A1,A2"],
    ["in the middle", 1, "A1,new,A2"],
    ["at the end", 2, "A1,A2,new"],
    ["past the end", 9, "A1,A2,new"],
  ])("adds a step %s without moving the selection", (_case, at, order) => {
    load("AB", 2, [0, 1]);
    const other = store().chapters[1];
    store().addStep(0, at);
    const ids = store().chapters[0].steps.map((step) => (step.stepTitle === "新しいステップ" ? "new" : step.id));
    expect(ids.join(",")).toBe(order);
    expect(selection()).toEqual([0, 1]);
    expect(store().chapters[1]).toBe(other);
  });

  it("appends a chapter without moving the selection", () => {
    load("AB", 1, [1, 0]);
    store().addChapter();
    expect(store().chapters.map((chapter) => chapter.chapterTitle)).toEqual(["A", "B", "新しいチャプター"]);
    expect(selection()).toEqual([1, 0]);
    expect(store().isDirty).toBe(true);
  });
});

