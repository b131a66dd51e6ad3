import { describe, expect, it } from "vitest";
import { fitRuns, fitText, lineCount, SMALLEST_PT } from "./slideTextFit";

const TITLE_190 =
  "Open the administration console and configure the single sign-on provider for every department, then verify that each user can sign in with their corporate account before the rollout ends";
const titleBox = { w: 9.4, h: 0.4 };

describe("lineCount", () => {
  it.each([
    ["a short text", "Click OK", 18, 600, 1],
    ["Japanese breaks between any characters", "設".repeat(40), 10, 200, 2],
    ["words wrap whole", "aaaa bbbb", 10, 40, 2],
    ["a word longer than the line fills lines of its own", "w".repeat(100), 10, 62, 10],
    ["each line break starts a line", "a\nb\nc", 10, 600, 3],
  ])("%s", (_, text, size, width, expected) => expect(lineCount(text, size, width)).toBe(expected));
});

describe("fitText", () => {
  it("a title of one line keeps its size", () => {
    expect(fitText("手順1: ログインする", 18, titleBox)).toEqual({ text: "手順1: ログインする", sizePt: 18 });
  });

  it("a title of 190 characters is made smaller until its lines fit the box, not smaller", () => {
    const { text, sizePt } = fitText(TITLE_190, 18, titleBox);
    expect(text).toBe(TITLE_190);
    expect(sizePt).toBeLessThan(18);
    expect(sizePt).toBeGreaterThanOrEqual(SMALLEST_PT);
    // Half a point larger, it would not fit.
    const lines = lineCount(TITLE_190, sizePt + 0.5, (9.4 - 0.2) * 72);
    expect(lines * (sizePt + 0.5) * 1.45).toBeGreaterThan((0.4 - 0.1) * 72);
  });

  it("a word of 10,000 characters is cut to what the box holds at the smallest size", () => {
    const { text, sizePt } = fitText("w".repeat(10_000), 18, titleBox);
    expect(sizePt).toBe(SMALLEST_PT);
    expect(text).toMatch(/^w+…$/);
    expect(text.length).toBeLessThan(1_000);
  });

  it("never cuts a surrogate pair", () => {
    const { text } = fitText("😀".repeat(5_000), 18, titleBox);
    expect(text).toMatch(/^(😀)+…$/u);
  });
});

describe("fitRuns", () => {
  const box = { w: 3.6, h: 4.5 };
  const run = (text: string, fontSize: number, breakLine = true, bullet = false) => ({ text, options: { fontSize, breakLine, bullet } });

  it("runs that fit are handed back as they are", () => {
    const runs = [run("目的: ", 10, false), run("ログインする", 10), run("ボタンを押す", 9, true, true)];
    expect(fitRuns(runs, box, 11)).toEqual(runs);
  });

  it("runs that do not fit all shrink by one factor", () => {
    const runs = [run("Goal: ", 10, false), run("word ".repeat(400), 10), run("Press OK", 9, true, true)];
    const fitted = fitRuns(runs, box, 11);
    const scale = fitted[0].options.fontSize / 10;
    expect(scale).toBeLessThan(1);
    expect(fitted.map((r) => r.options.fontSize)).toEqual([10 * scale, 10 * scale, 9 * scale].map((s) => Math.round(s * 10) / 10));
    expect(fitted.map((r) => r.text)).toEqual(runs.map((r) => r.text));
  });

  it("a paragraph too long even at the smallest size is cut, its label kept, the ones after it left out", () => {
    const runs = [run("Goal: ", 10, false), run("w".repeat(20_000), 10), run("Press OK", 9, true, true)];
    const fitted = fitRuns(runs, box, 11);
    expect(fitted[0].text).toBe("Goal: ");
    expect(fitted[1].text).toMatch(/^w+…$/);
    expect(fitted).toHaveLength(2);
  });
});
