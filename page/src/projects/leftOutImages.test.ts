import { describe, expect, it } from "vitest";

import type { Chapter } from "@/model/manual";

import { leftOutImageIds, stepsWithoutImage } from "./leftOutImages";

describe("leftOutImageIds", () => {
  it.each([
    ["an older host's null", null, []],
    ["no list", {}, []],
    ["a list of another type", { skipped_images: "img_1" }, []],
    [
      "main and candidate images, and elements without an id",
      {
        skipped_images: [
          { image_id: "img_1", is_candidate: false },
          { image_id: "img_1_c2", is_candidate: true },
          { image_id: 7 },
          null,
        ],
      },
      ["img_1", "img_1_c2"],
    ],
  ])("%s", (_what, reply, expected) => {
    expect(leftOutImageIds(reply)).toEqual(expected);
  });
});

describe("stepsWithoutImage", () => {
  it("names the steps whose own image was left out, in manual order", () => {
    const chapters = [
      { steps: [{ imageId: "a", stepTitle: "one" }, { imageId: "b", stepTitle: "two" }] },
      { steps: [{ imageId: "c", stepTitle: "three" }] },
    ] as unknown as Chapter[];
    const reply = { skipped_images: [{ image_id: "c", is_candidate: false }, { image_id: "a", is_candidate: false }] };
    expect(stepsWithoutImage(reply, chapters)).toEqual([
      { chapterNumber: 1, stepNumber: 1, stepTitle: "one" },
      { chapterNumber: 2, stepNumber: 1, stepTitle: "three" },
    ]);
  });
});
