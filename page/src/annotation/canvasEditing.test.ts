import { describe, expect, it } from "vitest";
import type { Annotation } from "@/model/annotation";
import {
  annotationFromGesture,
  listAfterTextCommit,
  movedBy,
  nextCalloutNumber,
  resizedTo,
  selectionAfterClick,
} from "./canvasEditing";
import { fitImageToContainer, toImagePoint, zoomAfterWheel } from "./canvasView";

const gesture = (dx: number, dy: number) => ({ startX: 100, startY: 100, currentX: 100 + dx, currentY: 100 + dy });
const textSettings = { fontSize: 32, fontFamily: "sans-serif", backgroundColor: "" };

describe("drawing gestures", () => {
  it.each([
    ["rect", 4, 4, null],
    ["rect", 5, 0, { type: "rect", x: 100, y: 100, width: 5, height: 0, color: "#FF0000", strokeWidth: 5 }],
    ["rect", -40, -30, { type: "rect", x: 100, y: 100, width: -40, height: -30 }],
    ["arrow", 50, 20, { type: "arrow", x: 100, y: 100, endX: 150, endY: 120, strokeWidth: 5 }],
    ["blur", 0, -20, { type: "blur", x: 100, y: 100, width: 0, height: -20 }],
    ["highlight", 30, 30, { type: "highlight", color: "#FF0000", width: 30, height: 30 }],
  ] as const)("a %s drag of (%d, %d) makes %o", (tool, dx, dy, expected) => {
    const made = annotationFromGesture(tool, gesture(dx, dy), "#FF0000", 5);
    if (expected === null) expect(made).toBeNull();
    else expect(made).toMatchObject(expected);
  });

  it("gives a blur no colour and no stroke width", () => {
    expect(annotationFromGesture("blur", gesture(20, 20), "#FF0000", 5)).not.toHaveProperty("color");
  });

  it.each<[Annotation[], number]>([
    [[], 1],
    [
      [
        { id: "a", type: "callout", x: 0, y: 0, number: 1, color: "#FF0000" },
        { id: "b", type: "callout", x: 0, y: 0, number: 3, color: "#FF0000" },
      ],
      4,
    ],
    [[{ id: "c", type: "callout", x: 0, y: 0, color: "#FF0000" } as unknown as Annotation], 1],
  ])("numbers the next callout after %j as %d", (list, expected) => {
    expect(nextCalloutNumber(list)).toBe(expected);
  });
});

describe("moving and resizing", () => {
  it("moves a blur drawn upwards by the drag distance, keeping its signed size", () => {
    const blur: Annotation = { id: "b", type: "blur", x: 100, y: 200, width: 50, height: -80 };
    expect(movedBy(blur, 10, -5)).toEqual({ ...blur, x: 110, y: 195 });
  });

  it("moves an arrow's tip with its tail", () => {
    const arrow: Annotation = { id: "a", type: "arrow", x: 10, y: 10, endX: 100, endY: 50, color: "#FF0000" };
    expect(movedBy(arrow, 5, 5)).toMatchObject({ x: 15, y: 15, endX: 105, endY: 55 });
  });

  it("stores a box drawn from lower right to upper left with positive sizes where the transformer showed it", () => {
    const rect: Annotation = { id: "r", type: "rect", x: 300, y: 200, width: -100, height: -50, color: "#FF0000" };
    expect(resizedTo(rect, { left: 200, top: 150, width: 150, height: 75 }, 1.5, 1.5)).toMatchObject({
      x: 200,
      y: 150,
      width: 150,
      height: 75,
    });
  });

  it.each([
    [32, 1.5, 1.5, 48],
    [32, 1.5, 0.5, 32],
    [undefined, 2, 2, 32],
  ])("scales a text of size %s by (%d, %d) to %d", (fontSize, sx, sy, expected) => {
    const text = { id: "t", type: "text", x: 0, y: 0, text: "A", color: "#FF0000", fontSize, fontFamily: "serif" } as Annotation;
    expect(resizedTo(text, { left: 5, top: 6, width: 1, height: 1 }, sx, sy)).toMatchObject({ x: 5, y: 6, fontSize: expected });
  });

  it("leaves a callout as stored after a resize", () => {
    const callout: Annotation = { id: "c", type: "callout", x: 40, y: 40, number: 2, color: "#FF0000" };
    expect(resizedTo(callout, { left: 0, top: 0, width: 90, height: 90 }, 3, 3)).toBe(callout);
  });
});

describe("selection and text", () => {
  it.each([
    [["a", "b"], "a", true, ["b"]],
    [["a"], "b", true, ["a", "b"]],
    [["a", "b"], "c", false, ["c"]],
  ])("from %j a click on %s (toggle %s) selects %j", (before, id, toggle, after) => {
    expect(selectionAfterClick(before, id, toggle)).toEqual(after);
  });

  const existing: Annotation = { id: "t", type: "text", x: 1, y: 2, text: "old", color: "#000000", fontSize: 20, fontFamily: "serif" };

  it.each([
    ["only spaces for a new text", { x: 5, y: 5, value: "  \n " }, null],
    ["an emptied edited text", { x: 1, y: 2, value: " ", editingId: "t" }, null],
  ])("changes nothing for %s", (_name, box, expected) => {
    expect(listAfterTextCommit([existing], box, "#FF0000", textSettings)).toBe(expected);
  });

  it("replaces only the words of an edited text, trimmed", () => {
    const outcome = listAfterTextCommit([existing], { x: 1, y: 2, value: "  new\nlines \n", editingId: "t" }, "#FF0000", textSettings);
    expect(outcome?.list).toEqual([{ ...existing, text: "new\nlines" }]);
    expect(outcome?.created).toBeUndefined();
  });

  it("makes a new text from the text settings, without a background when that is empty", () => {
    const outcome = listAfterTextCommit([], { x: 7, y: 8, value: "Hi" }, "#00CC00", { ...textSettings, fontSize: 24 });
    expect(outcome?.created).toMatchObject({ type: "text", x: 7, y: 8, text: "Hi", color: "#00CC00", fontSize: 24 });
    expect(JSON.stringify(outcome?.created)).not.toContain("backgroundColor");
  });
});

describe("canvas view", () => {
  it.each([
    [960, 540, 1920, 1080, { width: 960, height: 540, scale: 0.5 }],
    [960, 540, 1000, 1000, { width: 540, height: 540, scale: 0.54 }],
  ])("fits a container %dx%d around an image %dx%d", (cw, ch, iw, ih, expected) => {
    expect(fitImageToContainer(cw, ch, iw, ih)).toEqual(expected);
  });

  it("zooms by steps within its limits, in on a delta of 0", () => {
    let zoom = zoomAfterWheel(zoomAfterWheel(1, -1), 1);
    expect(Math.round(zoom * 100)).toBe(99);
    zoom = 1;
    for (let i = 0; i < 15; i++) zoom = zoomAfterWheel(zoom, -1);
    expect(zoom).toBe(4);
    zoom = 1;
    for (let i = 0; i < 14; i++) zoom = zoomAfterWheel(zoom, 1);
    expect(zoom).toBe(0.25);
    expect(zoomAfterWheel(1, 0)).toBeCloseTo(1.1);
  });

  it("converts stage positions to image pixels through pan, fit and zoom", () => {
    expect(toImagePoint({ scale: 0.5, zoom: 2, pan: { x: 10, y: 20 } }, 110, 220)).toEqual({ x: 100, y: 200 });
  });
});
