import { describe, expect, it } from "vitest";
import { BREAK_OPPORTUNITY, breakableText, LONGEST_UNBROKEN_RUN, textFittingBand, textLines } from "./textBreaks";
import { textEm } from "./textMeasure";
import { graphemeEnds } from "./textUnits";

const longestRun = (text: string) => Math.max(...text.split(/[\s\u200B]/u).map((run) => [...run].length));
const url = `https://example.com/${"a1b2c3d4e5".repeat(2_000)}`;

describe("breakableText", () => {
  it.each([
    ["a short word", "Click OK", "Click OK"],
    ["words of normal length", "Open the settings menu and choose a printer", "Open the settings menu and choose a printer"],
    ["a long URL", url, url],
    ["a run of emoji", "😀".repeat(100), "😀".repeat(100)],
    ["combining marks", "e\u0301".repeat(60), "e\u0301".repeat(60)],
    ["Japanese without spaces", "設定画面を開いて".repeat(20), "設定画面を開いて".repeat(20)],
  ])("%s: reads the same without the break opportunities, and no run is too long", (_, text, expected) => {
    const broken = breakableText(text);
    expect(broken.split(BREAK_OPPORTUNITY).join("")).toBe(expected);
    expect(longestRun(broken)).toBeLessThanOrEqual(LONGEST_UNBROKEN_RUN + 1);
  });

  it("never parts a surrogate pair or a mark from its letter", () => {
    for (const part of breakableText("😀".repeat(100)).split(BREAK_OPPORTUNITY)) expect(part).toMatch(/^(😀)+$/u);
    for (const part of breakableText("e\u0301".repeat(60)).split(BREAK_OPPORTUNITY)) expect(part).toMatch(/^(e\u0301)+$/u);
  });

  it.each([
    ["wide letters in a narrow line", "W".repeat(200), 6],
    ["letters with marks", "m\u0301\u0323".repeat(200), 6],
    ["emoji joined, modified and flagged", "👩‍👩‍👧👍🏽🇯🇵".repeat(50), 4],
    ["letters joined by a joiner", "a\u200Db".repeat(200), 3],
  ])("%s: no run wider than the line, every break between two graphemes", (_, text, lineEm) => {
    const runs = breakableText(text, lineEm).split(BREAK_OPPORTUNITY);
    expect(runs.join("")).toBe(text);
    const ends = new Set(graphemeEnds(text));
    let at = 0;
    for (const run of runs) {
      expect(textEm(run)).toBeLessThanOrEqual(lineEm);
      at += run.length;
      expect(ends.has(at), `a break at ${at}`).toBe(true);
    }
  });

  it("leaves text with places to break as it is", () => {
    const text = "word ".repeat(1_000);
    expect(breakableText(text)).toBe(text);
  });
});

describe("textFittingBand", () => {
  it.each([
    ["a short header stays whole", "社外秘", 500, 50, 9, "社外秘"],
    ["a huge one is cut to what the band could hold", "x".repeat(1_000_000), 90, 18, 9, "x".repeat(2 * 67)],
    ["a cut never ends on half a surrogate pair", "😀".repeat(100), 1.3, 9, 9, ""],
  ])("%s", (_, text, width, height, size, expected) => {
    expect(textFittingBand(text, width, height, size)).toBe(expected);
  });
});

describe("textLines", () => {
  it.each([
    ["no break", "one line", ["one line"]],
    ["LF", "a\nb", ["a", "b"]],
    ["CR LF, one break", "a\r\nb", ["a", "b"]],
    ["CR", "a\rb", ["a", "b"]],
    ["the line separator", "a\u2028b", ["a", "b"]],
    ["the paragraph separator", "a\u2029b", ["a", "b"]],
    ["LF CR, two breaks", "a\n\rb", ["a", "", "b"]],
    ["a break at the end", "a\r\n", ["a", ""]],
    ["a tab, no break", "a\tb", ["a\tb"]],
  ])("%s", (_, text, lines) => {
    expect(textLines(text)).toEqual(lines);
  });
});
