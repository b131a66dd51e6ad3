import { act, fireEvent, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import i18n from "@/i18n";
import { createRectAnnotation } from "@/model/annotation";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Chapter } from "@/model/manual";
import { StepDetailPanel } from "./StepDetailPanel";
import { fixtureChapter, fixtureStep } from "./testing/manualFixture";
import { layOutSiblingsInRows, renderInEditor } from "./testing/renderInEditor";

const rendered = vi.hoisted(() => ({ image: "" }));
vi.mock("@/annotation/useRenderedImage", () => ({ useRenderedImage: () => rendered.image }));
// The image dialog and the picker are the image editor's; here they only show what they were given.
vi.mock("@/annotation/StepImageDialog", () => ({
  StepImageDialog: ({ open, chapterIndex, stepIndex }: { open: boolean; chapterIndex: number; stepIndex: number }) =>
    open ? <div data-testid="step-image-dialog">{`${chapterIndex}/${stepIndex}`}</div> : null,
}));
vi.mock("@/annotation/ScreenshotPicker", () => ({
  ScreenshotPicker: ({ open, onSelect }: { open: boolean; onSelect: (imageId: string) => void }) =>
    open ? (
      <button type="button" data-testid="pick-img_0007" onClick={() => onSelect("img_0007")}>
        img_0007
      </button>
    ) : null,
}));

const store = () => useEditorStore.getState();
const step = () => store().chapters[0].steps[0];

function openOn(chapters: Chapter[] = [fixtureChapter("A", 2)], selection: [number, number] | null = [0, 0]) {
  const view = renderInEditor(<StepDetailPanel />, chapters);
  if (selection) act(() => store().selectStep(...selection));
  return view;
}

beforeEach(async () => {
  layOutSiblingsInRows();
  await act(() => i18n.changeLanguage("en"));
  useAppStore.setState({ ...initialAppState(), sessionId: "session_1" });
  rendered.image = "";
});

describe("without a step", () => {
  it.each([
    ["no selection", null],
    ["a selection that names no step", [0, 5] as [number, number]],
  ])("shows only Select a step for %s", (_case, selection) => {
    openOn(undefined, selection);
    expect(screen.getByText("Select a step")).toBeInTheDocument();
    expect(screen.queryByTestId("step-title-input")).toBeNull();
  });

  it("shows it again right after the selected step is deleted", () => {
    openOn();
    act(() => store().deleteStep(0, 0));
    expect(screen.getByText("Select a step")).toBeInTheDocument();
  });
});

describe("the form", () => {
  it("merges keystrokes less than 300 ms apart into one undo entry and shows the undone title", () => {
    vi.useFakeTimers();
    try {
      openOn();
      const input = screen.getByTestId("step-title-input");
      for (const value of ["A1x", "A1xy", "A1xyz"]) {
        fireEvent.change(input, { target: { value } });
        act(() => vi.advanceTimersByTime(250));
      }
      expect(step().stepTitle).toBe("A1xyz");
      act(() => vi.advanceTimersByTime(300));
      expect(commandHistory.history).toHaveLength(1);
      act(() => commandHistory.undo());
      expect(input).toHaveValue("A1");
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["typed with Enter", (field: HTMLElement) => userEvent.type(field, "a{Enter}b"), ["a", "b"], "a\nb"],
    ["pasted with a blank middle line", (field: HTMLElement) => paste(field, "one\n\ntwo"), ["one", "two"], "one\ntwo"],
    ["with a line of spaces and spaced text", (field: HTMLElement) => paste(field, "  kept  \n   \n"), ["  kept  "], "  kept  "],
    ["cleared", (field: HTMLElement) => paste(field, ""), [], ""],
  ])("turns the actions %s into the list of non-blank lines", async (_case, enter, stored, shownAfterLeaving) => {
    openOn();
    const field = screen.getByTestId("step-actions-input");
    await userEvent.click(field);
    await enter(field);
    expect(step().actions).toEqual(stored);
    await userEvent.click(screen.getByTestId("step-goal-input"));
    expect(field).toHaveValue(shownAfterLeaving);
  });

  it("shows the notes again after an undo while the field has the focus", async () => {
    openOn([fixtureChapter("A"), { ...fixtureChapter("B"), steps: [fixtureStep("B1", { notes: ["first"] })] }], [1, 0]);
    const field = screen.getByTestId("step-notes-input");
    await userEvent.click(field);
    fireEvent.change(field, { target: { value: "first\n\nsecond" } });
    expect(store().chapters[1].steps[0].notes).toEqual(["first", "second"]);
    act(() => commandHistory.undo());
    expect(field).toHaveValue("first");
  });

  it("follows the selection to another step", async () => {
    openOn();
    act(() => store().selectStep(0, 1));
    expect(screen.getByTestId("step-title-input")).toHaveValue("A2");
  });
});

/** Replaces the field's whole text in one change, as a paste over a selection does. */
async function paste(field: HTMLElement, text: string) {
  fireEvent.change(field, { target: { value: text } });
}

describe("the image area", () => {
  const manualStep = fixtureStep("M", { isManual: true });
  const analysedStep = fixtureStep("S", { imageId: "img_0001", candidateImageIds: ["img_0001_c1"] });

  it.each([
    ["an analysed step with an image", analysedStep, "data:image/png;base64,AA", false, false, true],
    ["an analysed step with candidates only", analysedStep, "", false, false, true],
    ["a manual step without image", manualStep, "", true, true, false],
    ["a manual step with an image", manualStep, "data:image/png;base64,AA", true, false, true],
  ])("for %s", async (_case, shownStep, image, picker, upload, previewOpens) => {
    rendered.image = image;
    openOn([{ ...fixtureChapter("A"), steps: [shownStep] }]);
    expect(screen.queryByTestId("screenshot-picker-button") !== null).toBe(picker);
    expect(screen.queryByTestId("upload-image-button") !== null).toBe(upload);
    await userEvent.click(screen.getByTestId("step-image-preview"));
    expect(screen.queryByTestId("step-image-dialog") !== null).toBe(previewOpens);
  });

  it("opens the image dialog from the upload button of a manual step", async () => {
    openOn([{ ...fixtureChapter("A"), steps: [fixtureStep("M", { isManual: true })] }]);
    expect(screen.getByTestId("step-image-preview")).toHaveTextContent("Upload Image");
    await userEvent.click(screen.getByTestId("upload-image-button"));
    expect(await screen.findByTestId("step-image-dialog")).toHaveTextContent("0/0");
  });

  it("replaces the image by a picked screenshot, keeping crop and annotations, undone in one step", async () => {
    const cropRect = { x: 0.1, y: 0.1, width: 0.5, height: 0.5 };
    const annotations = [createRectAnnotation(1, 2, 3, 4)];
    openOn([{ ...fixtureChapter("A"), steps: [fixtureStep("M", { isManual: true, imageId: "img_0001", cropRect, annotations })] }]);
    await userEvent.click(screen.getByTestId("screenshot-picker-button"));
    await userEvent.click(screen.getByTestId("pick-img_0007"));
    expect(step()).toMatchObject({ imageId: "img_0007", cropRect, annotations });
    act(() => commandHistory.undo());
    expect(step().imageId).toBe("img_0001");
  });
});
