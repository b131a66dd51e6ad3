import { describe, expect, it } from "vitest";

import type { Chapter } from "@/model/manual";

import { leftOutCandidateIds, leftOutImageIds, stepsWithoutImage, withoutCandidates } from "./leftOutImages";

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

describe("candidates left out", () => {
  it("takes only the candidates of a reply", () => {
    const reply = { skipped_images: [{ image_id: "a", is_candidate: false }, { image_id: "a_c1", is_candidate: true }, { image_id: "b_c1" }] };
    expect([...leftOutCandidateIds(reply)]).toEqual(["a_c1"]);
  });

  const chapters = [
    { steps: [{ imageId: "a", candidateImageIds: ["a_c1", "a_c2"] }] },
    { steps: [{ imageId: "b", candidateImageIds: ["b_c1"] }, { imageId: "c", candidateImageIds: [] }] },
  ] as unknown as Chapter[];

  it("takes them off the lists, keeping untouched chapters and steps as they were", () => {
    const kept = withoutCandidates(chapters, new Set(["b_c1", "elsewhere"]));
    expect(kept.map((chapter) => chapter.steps.map((step) => step.candidateImageIds))).toEqual([[["a_c1", "a_c2"]], [[], []]]);
    expect(kept[0]).toBe(chapters[0]);
    expect(kept[1].steps[1]).toBe(chapters[1].steps[1]);
  });

  it.each([
    ["none", new Set<string>()],
    ["only ids no step lists", new Set(["a", "z_c1"])],
  ])("answers the same chapters for %s", (_case, ids) => {
    expect(withoutCandidates(chapters, ids)).toBe(chapters);
  });
});
