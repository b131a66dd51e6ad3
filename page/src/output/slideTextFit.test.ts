import { describe, expect, it } from "vitest";
import { fitText, grownText, slideRuns, SMALLEST_PT, titleOverSlides } from "./slideTextFit";
import { lineCount } from "./textMeasure";

const TITLE_190 =
  "Open the administration console and configure the single sign-on provider for every department, then verify that each user can sign in with their corporate account before the rollout ends";
const titleBox = { w: 9.4, h: 0.4 };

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
    const lines = lineCount(TITLE_190, (9.4 - 0.2) * 72, sizePt + 0.5);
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

  it.each([
    ["a title that fits", "手順1: ログインする", "手順1: ログインする (2/3)"],
    ["a title cut short", "w".repeat(10_000), /^w+… \(2\/3\)$/],
  ])("%s keeps the mark of its slide", (_, title, expected) => {
    expect(fitText(title, 18, titleBox, " (2/3)").text).toMatch(expected);
  });
});

describe("grownText", () => {
  const spaced = "Configure the provider ".repeat(52).trim();
  const word = "w".repeat(10_000);
  it.each([
    // title, whether its box grows, whether some of it goes on elsewhere
    ["a title that fits its box", TITLE_190, false, false],
    ["1,200 characters among spaces", spaced, true, false],
    ["a word of 10,000 characters", word, true, true],
  ])("%s", (_, title, grown, continued) => {
    const placed = grownText(title, 18, titleBox, 1.5, " (2/3)");
    expect(placed.grown).toBe(grown);
    expect(placed.rest !== "").toBe(continued);
    expect(placed.text + placed.rest).toBe(title);
    expect(placed.h).toBeGreaterThanOrEqual(titleBox.h);
    expect(placed.h).toBeLessThanOrEqual(1.5);
    expect(placed.sizePt).toBeGreaterThanOrEqual(SMALLEST_PT);
    // What a grown box shows, its mark included, fits its lines at its size.
    if (!grown) return;
    const lines = lineCount(placed.text + " (2/3)", (9.4 - 0.2) * 72, placed.sizePt);
    expect(lines * placed.sizePt * 1.45).toBeLessThanOrEqual((placed.h - 0.1) * 72 + 1e-6);
  });

  it("a header past the smallest size shrinks further rather than drop a token", () => {
    const band = "{title} ".repeat(400).trim();
    const placed = grownText(band, 9, { w: 9.4, h: 0.28 }, 0.62, "", 1);
    expect(placed.text).toBe(band);
    expect(placed.sizePt).toBeLessThan(SMALLEST_PT);
  });
});

describe("titleOverSlides", () => {
  it.each([
    ["a title that fits its box stays in it", "第1章 はじめに", 1],
    ["a long title fills the taller box", "Chapter heading text ".repeat(40), 1],
    ["a word longer than the taller box goes on over further slides", "c".repeat(10_000), 2],
  ])("%s", (_, title, leastSlides) => {
    const { texts, sizePt } = titleOverSlides(title, 28, { w: 8, h: 2 }, { w: 8, h: 4.4 });
    expect(texts.join("")).toBe(title);
    expect(texts.length).toBeGreaterThanOrEqual(leastSlides);
    if (leastSlides === 1) expect(texts).toHaveLength(1);
    expect(sizePt).toBeGreaterThanOrEqual(SMALLEST_PT);
  });
});

describe("slideRuns", () => {
  const box = { w: 3.6, h: 4.5 };
  const run = (text: string, fontSize: number, breakLine = true, bullet = false) => ({ text, options: { fontSize, breakLine, bullet } });
  const textOf = (runs: { text?: string }[]) => runs.map((r) => r.text).join("");

  it("runs that fit are handed back as they are, on one slide", () => {
    const runs = [run("目的: ", 10, false), run("ログインする", 10), run("ボタンを押す", 9, true, true)];
    expect(slideRuns(runs, box, 11)).toEqual([runs]);
  });

  it("runs that do not fit all shrink by one factor, on one slide", () => {
    const runs = [run("Goal: ", 10, false), run("word ".repeat(400), 10), run("Press OK", 9, true, true)];
    const [fitted, ...more] = slideRuns(runs, box, 11);
    expect(more).toEqual([]);
    const scale = fitted[0].options.fontSize / 10;
    expect(scale).toBeLessThan(1);
    expect(fitted.map((r) => r.options.fontSize)).toEqual([10 * scale, 10 * scale, 9 * scale].map((s) => Math.round(s * 10) / 10));
    expect(fitted.map((r) => r.text)).toEqual(runs.map((r) => r.text));
  });

  // Texts too long for the box even at the smallest size go on over further slides, every character kept in order.
  it.each([
    ["one word longer than a slide", [run("Goal: ", 10, false), run("w".repeat(20_000), 10), run("Press OK", 9, true, true)]],
    ["a goal of 3,000 characters and 50 actions", [run("Goal: ", 11, false), run("Lorem ipsum ".repeat(250), 11), ...Array.from({ length: 50 }, (_, i) => run(`Action ${i + 1}: press Save`, 10, true, true))]],
    ["emoji, combining marks and Japanese", [run("目的: ", 10, false), run("👍🏽e\u0301設定".repeat(3_000), 10)]],
  ])("%s", (_, runs) => {
    const slides = slideRuns(runs, box, 11);
    expect(slides.length).toBeGreaterThan(1);
    expect(slides.map(textOf).join("")).toBe(textOf(runs));
    // Shrunk to the smallest size first, and no further.
    expect(Math.max(...slides.flat().map((r) => r.options.fontSize))).toBeCloseTo(SMALLEST_PT, 1);
    for (const slide of slides) {
      // No slide ends without closing its last paragraph.
      expect(slide.at(-1)!.options.breakLine, textOf(slide).slice(0, 20)).toBe(true);
      // No grapheme is split between slides.
      expect(textOf(slide)).not.toMatch(/^[\u0301\uDC00-\uDFFF]|[\uD800-\uDBFF]$/);
    }
  });

  it("an action split between slides keeps its indent but shows one bullet, and its label moves with it", () => {
    const runs = [run("Goal: ", 10, false), run("word ".repeat(1_380), 10), run("Steps:", 10), run("press ".repeat(300), 9, true, true)];
    const slides = slideRuns(runs, box, 11);
    const pieces = slides.flat().filter((r) => r.text?.startsWith("press") || r.text?.startsWith(" press"));
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces[0].options.bullet).toBe(true);
    for (const piece of pieces.slice(1)) expect(piece.options.bullet).toEqual({ characterCode: "00A0" });
    // The label is never the last paragraph of a slide.
    for (const slide of slides) expect(slide.at(-1)!.text).not.toBe("Steps:");
  });
});
