import { describe, expect, it } from "vitest";
import { defaultSettings } from "@/model/settings";
import { normalizeTemplate } from "./normalizeTemplate";
import { estimateDocxPages } from "./docxPageCount";
import { fixtureInput, fixtureTemplate, step } from "./testdata/fixtureManual";

// Default margins: 20 mm at the top and sides, 25 mm at the foot; a 40 mm logo
// of 4:1, a 160 mm picture box of 16:9, a 28-point title.
const geometry = {
  marginTopTwips: 1133,
  marginBottomTwips: 1417,
  marginSideTwips: 1133,
  coverSpacePt: 300,
  logoHeightPt: 28.35,
  imageHeightPt: 255.15,
  coverTitleSizePt: 28,
};
const oneStep = (extra: Parameters<typeof step>[2], title = "マニュアル") =>
  fixtureInput({ title, chapters: [{ id: "c", chapterTitle: "第1章", chapterGoal: "", steps: [step("手順1", "", extra)] }] });

describe("estimateDocxPages", () => {
  it.each([
    ["the sample manual: a cover and a page per step", fixtureInput(), { cover: 1, steps: 3 }],
    ["no cover", fixtureInput({ templateSettings: fixtureTemplate({ showCoverPage: false }) }), { cover: 0, steps: 3 }],
  ])("%s", (_, input, expected) => {
    expect(estimateDocxPages(input, normalizeTemplate(input.templateSettings), false, geometry)).toEqual(expected);
  });

  it.each([
    ["an unbroken URL in an action", (n: number) => oneStep({ actions: [`https://example.com/${"a".repeat(n)}`] }), "steps"],
    ["a title without spaces", (n: number) => oneStep({}, "題".repeat(n)), "cover"],
  ] as const)("%s: the pages grow with the text, not faster", (_, manual, part) => {
    const pages = (n: number) => estimateDocxPages(manual(n), defaultSettings().template, false, geometry)[part];
    expect(pages(20_000)).toBeGreaterThan(2);
    expect(pages(40_000) / pages(20_000)).toBeCloseTo(2, 0);
  });

  it("a picture that does not fit under a long goal moves to the next page", () => {
    const input = oneStep({ goal: "x".repeat(4_000) });
    const withPicture = { ...input, chapters: [{ ...input.chapters[0], steps: [{ ...input.chapters[0].steps[0], imageId: "img" }] }] };
    const t = defaultSettings().template;
    const without = estimateDocxPages(input, t, false, geometry).steps;
    expect(estimateDocxPages({ ...withPicture, images: { img: { width: 1920, height: 1080, plainRgb: true } } }, t, false, geometry).steps).toBe(without + 1);
  });
});
