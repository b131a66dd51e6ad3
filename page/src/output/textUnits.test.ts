import { describe, expect, it } from "vitest";
import { graphemeEnds, textLines } from "./textUnits";

const segmented = (text: string) => [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text)].map(({ index, segment }) => index + segment.length);

describe("graphemeEnds", () => {
  // Each long enough to be handed to the segmenter in several parts.
  it.each([
    ["letters with marks", "e\u0301x\u0323\u0302".repeat(300)],
    ["emoji joined, modified and flagged", "👩‍👩‍👧👍🏽🇯🇵🇫🇷1️⃣".repeat(120)],
    ["conjoining jamo and syllables", "\u1100\u1161\u11A8한\u1112\u1161\u11AB글".repeat(200)],
    ["CR LF among other line ends", "a\r\nb\rc\n\u0085e\u0301".repeat(200)],
    ["Japanese with variation selectors", "葛\uFE00城\u{E0100}の設定".repeat(200)],
    ["surrogate pairs only", "😀𠀋".repeat(300)],
  ])("cuts %s where the segmenter does", (_, text) => {
    expect([...graphemeEnds(text)]).toEqual(segmented(text));
  });
});

describe("textLines", () => {
  it.each([
    ["the next-line character", "a\u0085b", ["a", "b"]],
    ["every kind in one text", "a\r\nb\nc\rd\u0085e\u2028f\u2029g", ["a", "b", "c", "d", "e", "f", "g"]],
  ])("%s", (_, text, lines) => {
    expect(textLines(text)).toEqual(lines);
  });
});
