import { describe, expect, it } from "vitest";
import type { Annotation } from "@/model/annotation";
import { annotatedStepImage } from "./annotatedStepImage";

describe("annotatedStepImage", () => {
  const size = { width: 1920, height: 1080 };
  const container = { x1: 480, y1: 270, x2: 1632, y2: 810 };
  const containerCrop = { x: 0.25, y: 0.25, width: 0.6, height: 0.5 };
  const own: Annotation = { id: "ann_own", type: "blur", x: 600, y: 300, width: 100, height: 50 };
  const made: Annotation = { id: "ann_made", type: "rect", x: 10, y: 20, width: 30, height: 40, color: "#FF0000" };

  it.each([
    ["new annotations, already in the container's pixels", [made], container, [made], containerCrop],
    ["no new annotations: the step's own move with the crop", [], container, [{ ...own, x: 120, y: 30 }], containerCrop],
    ["no crop: the step keeps its own as they are", [], null, [own], undefined],
  ] as const)("%s", (_case, annotations, crop, expected, cropRect) => {
    const step = { annotations: [own] };
    expect(annotatedStepImage(step, { annotations: [...annotations], crop, imageSize: size })).toEqual({
      annotations: expected,
      cropRect,
    });
  });
});
