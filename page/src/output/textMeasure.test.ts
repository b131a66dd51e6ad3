import { readFileSync } from "node:fs";
import * as fontkit from "fontkit";
import { describe, expect, it } from "vitest";
import { PDF_FACES } from "./pdfFaces";
import { pdfFontFiles } from "./testdata/fontsFromDisk";
import { charEm, FACE_LINE_EM, LATIN_ADVANCE_RANGES, lineCount, sizeFittingWords, textEm, WIDEST_OTHER_EM } from "./textMeasure";

describe("the measures against the bundled faces", () => {
  const fonts = PDF_FACES.flatMap((face) => Object.values(pdfFontFiles(face))).map((file) => fontkit.create(readFileSync(file)));

  it("gives no Latin letter less than any face draws it, and every face's line its height", () => {
    for (const font of fonts) {
      const short = [];
      for (const [first, last] of LATIN_ADVANCE_RANGES) {
        for (let point = first; point <= last; point++) {
          const drawn = font.glyphForCodePoint(point).advanceWidth / font.unitsPerEm;
          if (drawn > charEm(String.fromCodePoint(point)) + 1e-9) short.push(point.toString(16));
        }
      }
      expect(short, font.fullName).toEqual([]);
      expect((font.ascent - font.descent) / font.unitsPerEm, font.fullName).toBeLessThanOrEqual(FACE_LINE_EM);
    }
  });

  it.each([
    ["Greek, Cyrillic, Hangul, kana and Han", "ΩЩЖ한あ漢"],
    ["full-width forms and an em dash", "ＷＭ—"],
  ])("gives %s no less than any face draws them", (_, text) => {
    for (const font of fonts) {
      for (const char of text) expect(font.glyphForCodePoint(char.codePointAt(0)!).advanceWidth / font.unitsPerEm).toBeLessThanOrEqual(WIDEST_OTHER_EM);
    }
  });
});

describe("lineCount", () => {
  // "x" is 0.562 em wide and a space 0.227 em: at 10 points ten x and a space take 58.47 points.
  const tenX = "x".repeat(10);
  it.each([
    ["a text that fits", tenX, 100, 1],
    ["two words that do not fit one line", `${tenX} ${tenX}`, 100, 2],
    ["a hard break of each kind", "a\r\nb\nc\rd\u2028e\u2029f", 100, 6],
    ["a word three lines long, cut where each line ends", "x".repeat(30), 60, 3],
    ["Japanese, which breaks between any two characters", "あ".repeat(25), 105, 3],
  ])("%s", (_, text, width, lines) => {
    expect(lineCount(text, width, 10)).toBe(lines);
  });
});

describe("sizeFittingWords", () => {
  it.each([
    ["keeps the size where every word fits", "Monthly report", 300, 28, 28],
    ["stops at the smallest size", "x".repeat(200), 312, 60, 12],
    ["leaves Japanese, which breaks anywhere, at its size", "品質保証月次報告書".repeat(5), 312, 60, 60],
  ])("%s", (_, text, width, size, expected) => {
    expect(sizeFittingWords(text, width, size, 12)).toBe(expected);
  });

  it("shrinks a title until its widest word just fits, in half points", () => {
    const size = sizeFittingWords("Monatsbericht Qualitätssicherung", 312, 60, 12);
    const widest = textEm("Qualitätssicherung");
    expect(widest * size).toBeLessThanOrEqual(312);
    expect(widest * (size + 0.5)).toBeGreaterThan(312);
  });
});
