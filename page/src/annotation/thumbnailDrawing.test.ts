import { describe, expect, it } from "vitest";
import { thumbnailGeometry } from "./thumbnailDrawing";

describe("thumbnailGeometry", () => {
  const box = { width: 320, height: 180 };
  const whole = { left: 0, top: 0, width: 1920, height: 1080 };
  it.each([
    ["no crop: the whole screenshot, scaled to the box", undefined, whole, { width: 320, height: 180 }],
    ["a crop: its pixels, rounded half up, scaled to cover", { x: 0.1, y: 0.1, width: 0.8, height: 0.8 }, { left: 192, top: 108, width: 1536, height: 864 }, { width: 320, height: 180 }],
    ["a crop under a pixel counts as none", { x: 0.5, y: 0.5, width: 0.0001, height: 0.5 }, whole, { width: 320, height: 180 }],
    ["a crop smaller than the box is not scaled up", { x: 0, y: 0, width: 0.1, height: 0.1 }, { left: 0, top: 0, width: 192, height: 108 }, { width: 192, height: 108 }],
    ["a tall crop keeps the box's width", { x: 0, y: 0, width: 0.25, height: 1 }, { left: 0, top: 0, width: 480, height: 1080 }, { width: 320, height: 720 }],
  ])("%s", (_name, crop, cut, size) => {
    expect(thumbnailGeometry(1920, 1080, crop, box)).toEqual({ cut, size });
  });
});
