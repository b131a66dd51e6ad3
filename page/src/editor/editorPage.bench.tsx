/*
 * Figures for editing a large manual (50 chapters of 20 steps) on the whole
 * editor page: the time from an edit command to the finished re-render.
 *   npx vitest bench --run src/editor/editorPage.bench.tsx
 */
import { act } from "@testing-library/react";
import { Profiler } from "react";
import { bench, describe, vi } from "vitest";
import { commandHistory, ReorderChaptersCommand, ReorderStepsCommand, UpdateStepFieldCommand, UpdateTitleCommand } from "@/manual/commandHistory";
import { EditorPage } from "./EditorPage";
import { useEditorStore } from "@/manual/editorStore";
import { fixtureChapter } from "./testing/manualFixture";
import { layOutSiblingsInRows, renderInEditor } from "./testing/renderInEditor";

const project = vi.hoisted(() => ({
  saveCurrentProject: async () => {},
  discardAutosave: async () => {},
  startAutosaveTimer: () => {},
  stopAutosaveTimer: () => {},
}));
vi.mock("@/projects/autosave", () => project);
vi.mock("@/projects/projectFlows", () => project);

const chapters = Array.from({ length: 50 }, (_, index) => fixtureChapter(`c${index}`, 20));
let commits = 0;
let renderedMs = 0;

function openLargeManual() {
  layOutSiblingsInRows();
  renderInEditor(
    <Profiler id="editor" onRender={(_id, _phase, actualMs) => ((commits += 1), (renderedMs += actualMs))}>
      <EditorPage />
    </Profiler>,
    chapters,
  );
  act(() => useEditorStore.getState().selectStep(25, 10));
}

let round = 0;
const run = (edit: () => void) => act(edit);

/** Prints how long React itself spent rendering per commit during one benchmark, apart from the test DOM. */
function reactTime(name: string) {
  return {
    setup: () => {
      commits = 0;
      renderedMs = 0;
    },
    teardown: () => {
      const perCommit = commits ? (renderedMs / commits).toFixed(2) : "-";
      console.log(`[bench] ${name}: React render time ${perCommit} ms per commit over ${commits} commits`);
    },
  };
}

describe("editor page, 50 chapters × 20 steps", () => {
  openLargeManual();

  bench(
    "step title edit: command and re-render",
    () => run(() => commandHistory.execute(new UpdateStepFieldCommand(25, 10, "title", `title ${(round += 1)}`))),
    reactTime("step title edit"),
  );

  bench(
    "undo and redo of a step title edit",
    () => {
      run(() => commandHistory.undo());
      run(() => commandHistory.redo());
    },
    reactTime("undo and redo"),
  );

  bench(
    "manual title edit: command and re-render",
    () => run(() => commandHistory.execute(new UpdateTitleCommand(`manual ${(round += 1)}`))),
    reactTime("manual title edit"),
  );

  bench(
    "step drag reorder within a chapter: command and re-render",
    () => run(() => commandHistory.execute(new ReorderStepsCommand(25, 0, 19))),
    reactTime("step reorder"),
  );

  bench(
    "chapter drag reorder (re-indexes every row): command and re-render",
    () => run(() => commandHistory.execute(new ReorderChaptersCommand(0, 49))),
    reactTime("chapter reorder"),
  );
});
