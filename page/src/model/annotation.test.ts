import { describe, expect, it } from "vitest";
import {
  type Annotation,
  createArrowAnnotation,
  createBlurAnnotation,
  createCalloutAnnotation,
  createHighlightAnnotation,
  createRectAnnotation,
  createTextAnnotation,
  duplicateAnnotation,
  newAnnotationId,
  offsetAnnotationsByCrop,
  shiftAnnotationsForCrop,
} from "./annotation";

const ID = /^ann_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe("factories", () => {
  it.each([
    ["rect", () => createRectAnnotation(1, 2, -30, 40), { type: "rect", x: 1, y: 2, width: -30, height: 40, color: "#FF0000" }],
    ["arrow", () => createArrowAnnotation(1, 2, 3, 4), { type: "arrow", x: 1, y: 2, endX: 3, endY: 4, color: "#FF0000" }],
    ["blur", () => createBlurAnnotation(1, 2, 3, -4), { type: "blur", x: 1, y: 2, width: 3, height: -4 }],
    ["highlight", () => createHighlightAnnotation(1, 2, 3, 4), { type: "highlight", x: 1, y: 2, width: 3, height: 4, color: "#FFCC00" }],
    ["highlight in a colour", () => createHighlightAnnotation(1, 2, 3, 4, "#00FF00"), { type: "highlight", x: 1, y: 2, width: 3, height: 4, color: "#00FF00" }],
    ["callout", () => createCalloutAnnotation(1, 2, 3), { type: "callout", x: 1, y: 2, number: 3, color: "#FF0000" }],
    [
      "text",
      () => createTextAnnotation(1, 2, "a\nb"),
      { type: "text", x: 1, y: 2, text: "a\nb", color: "#FF0000", fontSize: 32, fontFamily: "sans-serif" },
    ],
    [
      "text with an empty background",
      () => createTextAnnotation(1, 2, "", "#000000", 20, "メイリオ", ""),
      { type: "text", x: 1, y: 2, text: "", color: "#000000", fontSize: 20, fontFamily: "メイリオ", backgroundColor: "" },
    ],
  ] as const)("make a %s with its keys in order and no stroke width", (_case, make, expected) => {
    const annotation: Annotation = make();
    const saved = JSON.parse(JSON.stringify(annotation));
    expect(saved).toEqual({ id: expect.stringMatching(ID), ...expected });
    expect(Object.keys(saved)).toEqual(["id", "type", "x", "y", ...Object.keys(expected).slice(3)]);
  });

  it("give every annotation its own id", () => {
    expect(newAnnotationId()).not.toBe(newAnnotationId());
    expect(newAnnotationId()).toHaveLength(40);
  });
});

describe("offsetAnnotationsByCrop", () => {
  const list: Annotation[] = [
    { id: "ann_r", type: "rect", x: 10, y: 20, width: -5, height: -6, color: "#FF0000", strokeWidth: 4 },
    { id: "ann_a", type: "arrow", x: 1, y: 2, endX: 100, endY: 50, color: "#FF0000" },
    { id: "ann_c", type: "callout", x: 0, y: 0, number: 2, color: "#FF0000" },
  ];

  it.each([
    ["no crop", undefined],
    ["a crop at the corner", { x: 0, y: 0, width: 0.5, height: 0.5 }],
  ])("returns the list itself for %s", (_case, crop) => {
    expect(offsetAnnotationsByCrop(list, crop, 1920, 1080)).toBe(list);
  });

  it("moves anchors and arrow tips by the crop's corner, keeping sizes and the input", () => {
    const moved = offsetAnnotationsByCrop(list, { x: 0.25, y: 0.1, width: 0.5, height: 0.5 }, 1920, 1080);
    expect(moved).toEqual([
      { ...list[0], x: 490, y: 128 },
      { ...list[1], x: 481, y: 110, endX: 580, endY: 158 },
      { ...list[2], x: 480, y: 108 },
    ]);
    expect(list[0].x).toBe(10);
    expect(moved[2]).not.toHaveProperty("endX");
  });
});

describe("duplicateAnnotation", () => {
  it.each<[string, Annotation, Partial<Annotation>]>([
    ["an arrow", { id: "ann_1", type: "arrow", x: 10, y: 10, endX: 100, endY: 50, color: "#00FF00", strokeWidth: 6 }, { x: 30, y: 30, endX: 120, endY: 70 }],
    ["a callout", { id: "ann_2", type: "callout", x: 5, y: 5, number: 7, color: "#FF0000" }, { x: 25, y: 25 }],
    ["a blur dragged up and left", { id: "ann_3", type: "blur", x: 50, y: 50, width: -20, height: -10 }, { x: 70, y: 70 }],
  ])("copies %s 20 px down and right under a new id", (_case, original, moved) => {
    const copy = duplicateAnnotation(original);
    expect(copy).toEqual({ ...original, ...moved, id: expect.stringMatching(ID) });
    expect(Object.keys(copy)).toEqual(Object.keys(original));
  });
});

describe("shiftAnnotationsForCrop", () => {
  const blur = createBlurAnnotation(600, 300, -100, 50);
  const arrow = createArrowAnnotation(10, 20, 30, 40);
  const crop = (x: number, y: number) => ({ x, y, width: 0.5, height: 0.5 });
  it.each([
    ["applied to an uncropped image", undefined, crop(0.25, 0.1), 1920, 1080, [-480, -108]],
    ["widened to the left and up", crop(0.25, 0.1), crop(0.1, 0.05), 1920, 1080, [288, 54]],
    ["reset", crop(0.1, 0.05), undefined, 1920, 1080, [192, 54]],
    // The corner lies on the pixel the renderer cuts at: 1000 / 3 rounds to 333, 2000 / 3 to 667.
    ["moved by a third on a 1000 px image", crop(1 / 3, 0), crop(2 / 3, 0), 1000, 1000, [-334, 0]],
  ] as const)("moves by the change of the crop's corner when %s", (_case, from, to, width, height, [dx, dy]) => {
    const [movedBlur, movedArrow] = shiftAnnotationsForCrop([blur, arrow], from, to, width, height);
    expect(movedBlur).toEqual({ ...blur, x: blur.x + dx, y: blur.y + dy });
    expect(movedArrow).toEqual({ ...arrow, x: 10 + dx, y: 20 + dy, endX: 30 + dx, endY: 40 + dy });
  });

  it("returns the list itself when the corner stays, whatever the size", () => {
    const list = [blur, arrow];
    expect(shiftAnnotationsForCrop(list, crop(0.25, 0.1), { x: 0.25, y: 0.1, width: 0.2, height: 0.9 }, 1920, 1080)).toBe(list);
    expect(shiftAnnotationsForCrop(list, undefined, { x: 0, y: 0, width: 0.5, height: 0.5 }, 1920, 1080)).toBe(list);
  });
});
