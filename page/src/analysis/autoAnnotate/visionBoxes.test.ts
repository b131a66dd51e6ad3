import { describe, expect, it } from "vitest";
import {
  applyContainerCrop,
  type Detection,
  findByLabel,
  interpretDetections,
  parseBoxList,
  type PixelBox,
  toPixelBox,
  type VisionBox,
} from "./visionBoxes";

const box = (x1: number, y1: number, x2: number, y2: number): PixelBox => ({ x1, y1, x2, y2 });

describe("toPixelBox", () => {
  it.each<[string, unknown, [number, number], PixelBox | undefined]>([
    ["normalised", [100, 200, 300, 400], [1920, 1080], box(384, 108, 768, 324)],
    ["the whole image", [0, 0, 1000, 1000], [1920, 1080], box(0, 0, 1920, 1080)],
    ["pixels once any value is above 1000", [10, 20, 1200, 600], [1920, 1080], box(20, 10, 600, 1080)],
    ["a half rounded up", [0, 500, 1000, 1000], [1001, 10], box(501, 0, 1001, 10)],
    ["numbers written as texts", ["100", " 200 ", "300", "400"], [1920, 1080], box(384, 108, 768, 324)],
    ["elements after the fourth ignored", [100, 200, 300, 400, "x"], [1920, 1080], box(384, 108, 768, 324)],
    ["negative corners clamped to the edge", [-50, -50, 500, 500], [1000, 1000], box(0, 0, 500, 500)],
    ["pixels past the edge clamped", [500, 500, 5000, 5000], [1920, 1080], box(500, 500, 1920, 1080)],
    ["three elements", [100, 200, 300], [1920, 1080], undefined],
    ["an element that is no number", [100, "left", 300, 400], [1920, 1080], undefined],
    ["an empty text", [100, "", 300, 400], [1920, 1080], undefined],
    ["null", [100, null, 300, 400], [1920, 1080], undefined],
    ["an endless number", [100, "Infinity", 300, 400], [1920, 1080], undefined],
    ["no height", [300, 200, 300, 400], [1920, 1080], undefined],
    ["inverted corners", [300, 400, 100, 200], [1920, 1080], undefined],
    ["wholly outside the image", [10, 2000, 50, 2500], [1920, 1080], undefined],
    ["no array", { y: 1 }, [1920, 1080], undefined],
  ])("%s", (_case, value, [width, height], expected) => {
    expect(toPixelBox(value, width, height)).toEqual(expected);
  });
});

describe("parseBoxList", () => {
  it.each<[string, string, VisionBox[] | undefined]>([
    ["plain JSON", '[{"box_2d":[1,2,3,4],"label":"target"}]', [{ box_2d: [1, 2, 3, 4], label: "target" }]],
    ["fenced, repaired", '```json\n[{"box_2d":[1,2,3,4],"label":"target"}]\n```', [{ box_2d: [1, 2, 3, 4], label: "target" }]],
    ["trailing comma, repaired", '[{"box_2d":[1,2,3,4],"label":"target"},]', [{ box_2d: [1, 2, 3, 4], label: "target" }]],
    ["empty", "[]", []],
    ["an object", '{"box_2d":[1,2,3,4],"label":"target"}', undefined],
    ["prose", "I cannot see a dialog here.", undefined],
  ])("%s", (_case, text, expected) => {
    expect(parseBoxList(text)).toEqual(expected);
  });
});

describe("findByLabel", () => {
  const items: VisionBox[] = [
    { box_2d: [1, 1, 2, 2], label: "" },
    { box_2d: [1, 1, 2, 2] },
    { box_2d: [0, 0, 5, 5], label: "Target button" },
    { box_2d: [0, 0, 9, 9], label: "TARGET" },
    { box_2d: [0, 0, 7, 7], label: "pii email" },
  ];
  it.each([
    ["target", 2],
    ["pii", 4],
    ["container", -1],
  ])("finds the first item labelled with %j", (word, index) => {
    expect(findByLabel(items, word)).toBe(items[index]);
  });
});

describe("interpretDetections", () => {
  const W = 1000;
  const H = 1000;
  it.each<[string, unknown[], Detection | undefined]>([
    ["nothing", [], undefined],
    ["a container but no target", [{ box_2d: [0, 0, 500, 500], label: "container" }], undefined],
    ["a target without a box", [{ label: "target" }], undefined],
    ["a first target that is unusable, a later one not looked at", [{ box_2d: [5, 5, 5, 5], label: "target" }, { box_2d: [0, 0, 10, 10], label: "target" }], undefined],
    ["a target only", [{ box_2d: [100, 100, 200, 300], label: "target" }], { target: box(100, 100, 300, 200), crop: null, piiRegions: [] }],
    [
      "the first of duplicated targets, the container, and the usable personal data in order",
      [
        { box_2d: [100, 100, 200, 300], label: "Target" },
        { box_2d: [0, 0, 999, 999], label: "target" },
        { box_2d: [50, 50, 600, 600], label: "container" },
        { box_2d: [10, 10, 20, 90], label: "pii name" },
        { box_2d: [30, 30, 30, 90], label: "pii" },
        { box_2d: [40, 10, 50, 90], label: "PII email" },
        { label: "pii" },
        null,
        7,
      ],
      { target: box(100, 100, 300, 200), crop: box(50, 50, 600, 600), piiRegions: [box(10, 10, 90, 20), box(10, 40, 90, 50)] },
    ],
    ["an unusable container, no crop", [{ box_2d: [100, 100, 200, 300], label: "target" }, { box_2d: [600, 600, 50, 50], label: "container" }], { target: box(100, 100, 300, 200), crop: null, piiRegions: [] }],
    [
      "no more than 25 items read",
      [{ box_2d: [100, 100, 200, 300], label: "target" }, ...Array.from({ length: 30 }, (_, i) => ({ box_2d: [i, 0, i + 1, 10], label: "pii" }))],
      { target: box(100, 100, 300, 200), crop: null, piiRegions: Array.from({ length: 24 }, (_, i) => box(0, i, 10, i + 1)) },
    ],
  ])("%s", (_case, items, expected) => {
    expect(interpretDetections(items as VisionBox[], W, H)).toEqual(expected);
  });
});

describe("applyContainerCrop", () => {
  const container = box(100, 0, 500, 400);
  it.each<[string, Detection, { detection: Detection; cropApplied: boolean }]>([
    [
      "a target partly inside is cut to the container",
      { target: box(50, 50, 150, 100), crop: container, piiRegions: [] },
      { detection: { target: box(0, 50, 50, 100), crop: null, piiRegions: [] }, cropApplied: true },
    ],
    [
      "personal data is cut to the container, or dropped when outside",
      { target: box(200, 100, 300, 150), crop: container, piiRegions: [box(450, 350, 600, 450), box(0, 0, 90, 50), box(120, 10, 140, 20)] },
      { detection: { target: box(100, 100, 200, 150), crop: null, piiRegions: [box(350, 350, 400, 400), box(20, 10, 40, 20)] }, cropApplied: true },
    ],
    [
      "a target wholly left of the container leaves the picture uncropped",
      { target: box(10, 10, 90, 50), crop: container, piiRegions: [box(0, 0, 5, 5)] },
      { detection: { target: box(10, 10, 90, 50), crop: null, piiRegions: [box(0, 0, 5, 5)] }, cropApplied: false },
    ],
  ])("%s", (_case, detection, expected) => {
    expect(applyContainerCrop(detection, container)).toEqual(expected);
  });
});
