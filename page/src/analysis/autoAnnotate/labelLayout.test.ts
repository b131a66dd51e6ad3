import { describe, expect, it } from "vitest";
import { computeArrow, ensureMinArrowLength, type LabelBox, labelGap, placeLabel } from "./labelLayout";
import type { PixelBox } from "./visionBoxes";

const box = (x1: number, y1: number, x2: number, y2: number): PixelBox => ({ x1, y1, x2, y2 });
// One line 60 px wide at font size 10: the caption box is 60 × 12.
const sixty = () => 60;

describe("labelGap", () => {
  it.each([
    [1000, 36],
    [1440, 36],
    [1460, 37],
    [1920, 48],
    [2560, 64],
    [Number.NaN, 36],
  ])("an image %d wide keeps %d px between target and caption", (width, gap) => {
    expect(labelGap(width)).toBe(gap);
  });
});

describe("placeLabel and computeArrow", () => {
  it.each<[string, PixelBox, PixelBox[], [number, number], LabelBox, [number, number, number, number]]>([
    ["below, flush left, on a tie with above", box(100, 100, 200, 150), [], [1920, 1080], { x: 100, y: 198, w: 60, h: 12 }, [130, 198, 178, 150]],
    ["above when personal data lies below", box(100, 100, 200, 150), [box(0, 180, 400, 260)], [1920, 1080], { x: 100, y: 40, w: 60, h: 12 }, [130, 52, 178, 100]],
    ["above when the image edge pushes the lower places onto the target", box(1800, 1000, 1900, 1070), [], [1920, 1080], { x: 1800, y: 940, w: 60, h: 12 }, [1830, 952, 1878, 1000]],
    ["below the centre line on a target covering the image", box(0, 0, 800, 600), [], [800, 600], { x: 400, y: 586, w: 60, h: 12 }, [430, 598, 430, 578]],
    ["left, clamped to the margin, between two bands of personal data", box(100, 500, 200, 540), [box(0, 400, 600, 499), box(0, 541, 600, 700)], [1920, 1080], { x: 2, y: 514, w: 60, h: 12 }, [62, 520, 100, 500]],
  ])("%s", (_case, target, piiRegions, [imgW, imgH], expected, [startX, startY, endX, endY]) => {
    const label = placeLabel({ target, piiRegions, imgW, imgH, lines: ["caption"], measure: sixty, fontSize: 10 });
    expect(label).toEqual(expected);
    const arrow = computeArrow(label, target, { w: imgW, h: imgH });
    expect([arrow.startX, arrow.startY, arrow.endX, arrow.endY]).toEqual([startX, startY, endX, endY]);
  });

  // The worked cases above pick places 0, 2, 3 and 5; these pick the other two and reach the fallback.
  it.each<[string, PixelBox, PixelBox[], [number, number], LabelBox]>([
    ["above from the centre line when a wide target has personal data below", box(400, 400, 600, 450), [box(0, 460, 1000, 1000)], [1000, 1000], { x: 500, y: 352, w: 60, h: 12 }],
    ["right, on a tie with left, between two bands of personal data", box(400, 500, 500, 540), [box(0, 400, 1000, 499), box(0, 541, 1000, 700)], [1000, 1000], { x: 536, y: 514, w: 60, h: 12 }],
    ["the fallback below the target when no place has finite numbers", box(100, 100, 200, 150), [], [1000, Number.NaN], { x: 100, y: 0, w: 60, h: 12 }],
  ])("places the caption %s", (_case, target, piiRegions, [imgW, imgH], expected) => {
    expect(placeLabel({ target, piiRegions, imgW, imgH, lines: ["caption"], measure: sixty, fontSize: 10 })).toEqual(expected);
  });

  it("cuts a caption wider than the image to the image and puts it 2 px from the left", () => {
    const label = placeLabel({ target: box(10, 10, 50, 50), piiRegions: [], imgW: 300, imgH: 300, lines: ["wide"], measure: () => 500, fontSize: 16 });
    expect([label.x, label.w]).toEqual([2, 300]);
  });

  it("falls back to a measured estimate and still gives finite numbers for a measurer that answers NaN", () => {
    const label = placeLabel({ target: box(10, 10, 50, 50), piiRegions: [], imgW: 300, imgH: 300, lines: ["abcde"], measure: () => Number.NaN, fontSize: 10 });
    expect(label.w).toBe(30);
    expect([label.x, label.y, label.h].every(Number.isFinite)).toBe(true);
  });
});

describe("ensureMinArrowLength", () => {
  it.each([
    ["a short line, lengthened along itself", [130, 155, 135, 150], [120.858, 164.142]],
    ["a zero-length arrow, up and to the left", [50, 50, 50, 50], [35.858, 35.858]],
    ["a zero-length arrow near the corner, the other way", [5, 5, 5, 5], [19.142, 19.142]],
    ["a long enough line, unchanged", [0, 0, 30, 0], [0, 0]],
  ])("%s", (_case, [startX, startY, endX, endY], [x, y]) => {
    const line = ensureMinArrowLength({ startX, startY, endX, endY }, { w: 1920, h: 1080 });
    expect(line.startX).toBeCloseTo(x, 3);
    expect(line.startY).toBeCloseTo(y, 3);
    expect([line.endX, line.endY]).toEqual([endX, endY]);
  });
});
