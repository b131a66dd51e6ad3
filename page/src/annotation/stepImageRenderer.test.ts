import { describe, expect, it } from "vitest";
import { coverSize } from "./stepImageRenderer";

describe("coverSize", () => {
  const box = { width: 320, height: 180 };
  it.each([
    ["a 1080p screenshot", 1920, 1080, { width: 320, height: 180 }],
    ["a tall crop keeps the box's width", 600, 1200, { width: 320, height: 640 }],
    ["a wide crop keeps the box's height", 3000, 300, { width: 1800, height: 180 }],
    ["one side in the box already", 200, 1000, null],
    ["exactly the box", 320, 180, null],
    ["smaller than the box", 100, 50, null],
    ["a long strip scales by its height", 100000, 360, { width: 50000, height: 180 }],
  ])("%s", (_name, width, height, expected) => {
    expect(coverSize(width, height, box)).toEqual(expected);
  });
});
