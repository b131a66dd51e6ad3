import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/state/appStore";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Step } from "@/model/manual";
import { fixtureChapter, fixtureStep } from "@/editor/testing/manualFixture";
import { i18n } from "@/i18n";
import type { Annotation } from "@/model/annotation";
import type { AnnotationCanvasProps } from "./AnnotationCanvas";

const bridge = vi.hoisted(() => ({ invoke: vi.fn(), openDialog: vi.fn() }));
vi.mock("@/bridge", () => bridge);
const rendered = vi.hoisted(() => (_s: string, id: string, _a?: unknown, crop?: unknown) =>
  id ? `img:${id}${crop ? ":cropped" : ""}` : "");
vi.mock("./useRenderedImage", () => ({
  useRenderedImage: rendered,
  useRenderedThumbnail: rendered,
  useUncroppedAnnotatedImage: (_s: string, id: string) => (id ? `img:${id}:uncropped` : ""),
}));
// The canvas needs a real 2D surface; here it only shows what it was given and lets the test report edits.
const canvas = vi.hoisted(() => ({ props: null as AnnotationCanvasProps | null }));
vi.mock("./AnnotationCanvas", () => ({
  AnnotationCanvas: (props: AnnotationCanvasProps) => {
    canvas.props = props;
    return <div data-testid="annotation-canvas" data-tool={props.activeTool} data-src={props.imageSrc} />;
  },
}));

import { StepImageDialog } from "./StepImageDialog";

const rect = (id: string, color = "#FF0000"): Annotation => ({ id, type: "rect", x: 0, y: 0, width: 10, height: 10, color });
const text = (id: string): Annotation => ({
  id,
  type: "text",
  x: 0,
  y: 0,
  text: "T",
  color: "#00CC00",
  fontSize: 24,
  fontFamily: "serif",
  backgroundColor: "#FFFF00",
});

function loadSteps(...steps: Step[]) {
  const chapter = { ...fixtureChapter("A"), steps };
  useEditorStore.getState().initializeFromAnalysis({ title: "M", chapters: [chapter, fixtureChapter("B", 1)] });
}
const stepNow = (index = 0) => useEditorStore.getState().chapters[0].steps[index];

function renderDialog(stepIndex = 0) {
  const onOpenChange = vi.fn();
  render(<StepImageDialog chapterIndex={0} stepIndex={stepIndex} open onOpenChange={onOpenChange} />);
  return onOpenChange;
}

const candidates = Array.from({ length: 9 }, (_, i) => `img_0003_c${i + 1}`);

beforeEach(async () => {
  await act(() => i18n.changeLanguage("en"));
  vi.clearAllMocks();
  commandHistory.clear();
  useAppStore.setState({ sessionId: "session_1" });
});

describe("step image dialog", { timeout: 30000 }, () => {
  it("lists the analysis screenshot before its candidates and switches image in one undoable step", async () => {
    loadSteps(fixtureStep("s1", { imageId: "img_0003", candidateImageIds: candidates, annotations: [rect("r")] }));
    renderDialog();
    const row = screen.getByTestId("candidate-thumbnails");
    expect(row.querySelectorAll("button")).toHaveLength(10);
    expect(row.querySelector("button")).toHaveAttribute("data-testid", "candidate-thumb-img_0003");
    expect(screen.getByTestId("candidate-thumb-img_0003")).toHaveAttribute("aria-pressed", "true");

    await userEvent.click(screen.getByTestId("candidate-thumb-img_0003"));
    expect(commandHistory.canUndo()).toBe(false);
    await userEvent.click(screen.getByTestId("candidate-thumb-img_0003_c4"));
    expect(stepNow()).toMatchObject({ imageId: "img_0003_c4", annotations: [rect("r")] });
    act(() => commandHistory.undo());
    expect(stepNow().imageId).toBe("img_0003");
  });

  it("shows nothing without a step at its indexes", () => {
    loadSteps(fixtureStep("s1", { imageId: "img_0001" }));
    render(<StepImageDialog chapterIndex={0} stepIndex={5} open onOpenChange={() => {}} />);
    expect(screen.queryByTestId("step-image-dialog")).toBeNull();
  });

  it("turns each canvas report into one command", async () => {
    loadSteps(fixtureStep("s1", { imageId: "img_0001" }));
    renderDialog();
    expect(canvas.props?.imageSrc).toBe("img:img_0001");
    act(() => canvas.props!.onAnnotationsChange([rect("r1")]));
    act(() => canvas.props!.onAnnotationsChange([rect("r1"), rect("r2")]));
    expect(stepNow().annotations).toHaveLength(2);
    act(() => commandHistory.undo());
    expect(stepNow().annotations).toEqual([rect("r1")]);
  });

  it("recolours every selected annotation in one command, and takes a selected text's look into the tool bar", async () => {
    loadSteps(fixtureStep("s1", { imageId: "img_0001", annotations: [rect("a"), rect("b"), text("t"), rect("c")] }));
    renderDialog();
    const [a, b, t] = stepNow().annotations;
    act(() => canvas.props!.onSelectionChange!([a, b, t]));
    expect(screen.getByTestId("text-font-size")).toHaveValue("24");
    expect(screen.getByTestId("color-#00CC00")).toHaveAttribute("aria-pressed", "true");

    await userEvent.click(screen.getByTestId("color-#9933FF"));
    expect(stepNow().annotations.map((annotation) => ("color" in annotation ? annotation.color : ""))).toEqual([
      "#9933FF",
      "#9933FF",
      "#9933FF",
      "#FF0000",
    ]);
    await userEvent.click(screen.getByTestId("bg-color-none"));
    expect(stepNow().annotations[2]).not.toHaveProperty("backgroundColor");
    act(() => commandHistory.undo());
    expect(stepNow().annotations[2]).toMatchObject({ backgroundColor: "#FFFF00" });
  });

  it("goes back to the drawing tool when the selection is cleared after the canvas switched to select", async () => {
    loadSteps(fixtureStep("s1", { imageId: "img_0001" }));
    renderDialog();
    await userEvent.click(screen.getByTestId("annotation-tool-rect"));
    act(() => canvas.props!.onToolChange!("select"));
    expect(screen.getByTestId("annotation-canvas")).toHaveAttribute("data-tool", "select");
    act(() => canvas.props!.onSelectionCleared!());
    expect(screen.getByTestId("annotation-canvas")).toHaveAttribute("data-tool", "rect");

    await userEvent.keyboard("v");
    act(() => canvas.props!.onSelectionCleared!());
    expect(screen.getByTestId("annotation-canvas")).toHaveAttribute("data-tool", "select");
  });

  describe("crop mode", () => {
    function enterCropOn4by3() {
      loadSteps(fixtureStep("s1", { imageId: "img_0001", annotations: [rect("r")] }));
      renderDialog();
      fireEvent.click(screen.getByTestId("tool-crop"));
      const layer = screen.getByTestId("image-preview-area");
      // A 400 x 225 stage showing a 4:3 screenshot: 300 x 225, with 50 px bands at the sides.
      layer.getBoundingClientRect = () => ({ left: 0, top: 0, width: 400, height: 225, right: 400, bottom: 225, x: 0, y: 0, toJSON: () => ({}) });
      const picture = layer.querySelector("img")!;
      Object.defineProperty(picture, "naturalWidth", { value: 800 });
      Object.defineProperty(picture, "naturalHeight", { value: 600 });
      fireEvent.load(picture);
      return layer;
    }
    const drag = (layer: HTMLElement, from: [number, number], to: [number, number]) => {
      fireEvent.mouseDown(layer, { clientX: from[0], clientY: from[1] });
      fireEvent.mouseMove(layer, { clientX: to[0], clientY: to[1] });
      fireEvent.mouseLeave(layer);
    };

    it.each([
      ["top left to bottom right", [50, 0], [200, 225]],
      ["bottom right to top left", [200, 225], [50, 0]],
      ["from the grey band", [10, 0], [200, 300]],
    ] as const)("crops the left half of a 4:3 screenshot dragged %s", (_name, from, to) => {
      const layer = enterCropOn4by3();
      drag(layer, [...from], [...to]);
      fireEvent.click(screen.getByTestId("crop-execute"));
      expect(stepNow().cropRect).toEqual({ x: 0, y: 0, width: 0.5, height: 1 });
      expect(stepNow().annotations).toEqual([rect("r")]);
      expect(screen.queryByTestId("crop-execute")).toBeNull();
      expect(screen.getByTestId("image-preview-area")).toHaveClass("invisible");
    });

    it("ignores a rectangle thinner than 0.02 and keeps the Apply button", () => {
      const layer = enterCropOn4by3();
      drag(layer, [50, 0], [53, 225]);
      fireEvent.click(screen.getByTestId("crop-execute"));
      expect(stepNow().cropRect).toBeUndefined();
      expect(screen.getByTestId("crop-execute")).toBeInTheDocument();
    });

    it("resets a crop and stays in crop mode showing the hint", () => {
      drag(enterCropOn4by3(), [50, 0], [200, 225]);
      fireEvent.click(screen.getByTestId("crop-execute"));
      fireEvent.click(screen.getByTestId("tool-crop"));
      fireEvent.click(screen.getByTestId("crop-reset"));
      expect(stepNow().cropRect).toBeUndefined();
      expect(screen.getByText("Drag to select crop area")).toBeInTheDocument();
    });

    it("moves the annotations by the crop's corner in screenshot pixels, and back on reset", () => {
      // The right half of the 800 x 600 screenshot: its corner is 400 px to the right.
      drag(enterCropOn4by3(), [200, 0], [350, 225]);
      fireEvent.click(screen.getByTestId("crop-execute"));
      expect(stepNow().cropRect).toEqual({ x: 0.5, y: 0, width: 0.5, height: 1 });
      expect(stepNow().annotations).toEqual([{ ...rect("r"), x: -400 }]);
      fireEvent.click(screen.getByTestId("tool-crop"));
      fireEvent.click(screen.getByTestId("crop-reset"));
      expect(stepNow().annotations).toEqual([rect("r")]);
    });

    it("returns to annotating with the tool of a shortcut key", async () => {
      drag(enterCropOn4by3(), [50, 0], [200, 225]);
      await userEvent.keyboard("R");
      expect(screen.getByTestId("image-preview-area")).toHaveClass("invisible");
      expect(screen.getByTestId("annotation-canvas")).toHaveAttribute("data-tool", "rect");
    });
  });

  describe("change image from a file", () => {
    it("puts the converted picture on the same step after the steps moved meanwhile", async () => {
      loadSteps(fixtureStep("s1", { isManual: true }), fixtureStep("s2", { isManual: true }));
      renderDialog(1);
      bridge.openDialog.mockResolvedValue("/home/u/picture.webp");
      let converted: (id: string) => void = () => {};
      bridge.invoke.mockImplementation(() => new Promise((resolve) => (converted = resolve)));

      await userEvent.click(screen.getByText("Change Image"));
      expect(bridge.openDialog).toHaveBeenCalledWith({
        multiple: false,
        filters: [{ name: "Image Files", extensions: ["png", "jpg", "jpeg", "webp"] }],
      });
      expect(bridge.invoke).toHaveBeenCalledWith("copy_image_to_session", {
        sourcePath: "/home/u/picture.webp",
        sessionId: "session_1",
      });
      act(() => useEditorStore.getState().reorderSteps(0, 1, 0));
      await act(async () => converted("manual_1700000000000"));

      expect(stepNow(0)).toMatchObject({ id: "s2", imageId: "manual_1700000000000" });
      expect(stepNow(1)).toMatchObject({ id: "s1", imageId: "" });
    });

    it("drops the picture when its step was deleted meanwhile", async () => {
      loadSteps(fixtureStep("s1", { isManual: true }), fixtureStep("s2", { isManual: true }));
      renderDialog(0);
      bridge.openDialog.mockResolvedValue("/home/u/picture.png");
      let converted: (id: string) => void = () => {};
      bridge.invoke.mockImplementation(() => new Promise((resolve) => (converted = resolve)));
      await userEvent.click(screen.getByText("Change Image"));
      act(() => useEditorStore.getState().deleteStep(0, 0));
      await act(async () => converted("manual_1"));
      expect(useEditorStore.getState().chapters[0].steps.map((step) => step.imageId)).toEqual([""]);
    });

    it.each([
      ["a host failure", () => bridge.invoke.mockRejectedValue("画像の変換に失敗しました"), "Failed to upload image"],
      ["a page error", () => bridge.invoke.mockRejectedValue(new Error("bridge gone")), "bridge gone"],
    ])("shows %s under the image", async (_name, arrange, shown) => {
      loadSteps(fixtureStep("s1", { isManual: true }));
      renderDialog();
      bridge.openDialog.mockResolvedValue("/home/u/picture.png");
      arrange();
      await userEvent.click(screen.getByText("Change Image"));
      expect(await screen.findByTestId("image-error")).toHaveTextContent(shown);
      expect(stepNow().imageId).toBe("");
    });

    it("has no button for a step of the analysis", () => {
      loadSteps(fixtureStep("s1", { imageId: "img_0001" }));
      renderDialog();
      expect(screen.queryByText("Change Image")).toBeNull();
      expect(screen.queryByTestId("candidate-thumbnails")).toBeNull();
    });
  });
});
