import { readFileSync } from "node:fs";
import * as fontkit from "fontkit";
import { describe, expect, it } from "vitest";
import { PDF_FACES } from "./pdfFaces";
import { pdfFontFiles } from "./testdata/fontsFromDisk";
import { charEm, FACE_LINE_EM, fillLines, LATIN_ADVANCE_RANGES, lineCount, measureText, sizeFittingWords, textEm, WIDEST_OTHER_EM } from "./textMeasure";

const fonts = PDF_FACES.flatMap((face) => Object.values(pdfFontFiles(face))).map((file) => fontkit.create(readFileSync(file)));

/** The widest any bundled face that has the character draws it, in ems: the face a document prints it in is one of them. */
const drawnEm = (char: string) =>
  Math.max(
    0,
    ...fonts.map((font) => font.glyphForCodePoint(char.codePointAt(0)!)).flatMap((glyph, i) => (glyph.id === 0 ? [] : [glyph.advanceWidth / fonts[i].unitsPerEm])),
  );
const drawnTextEm = (text: string) => [...text].reduce((sum, char) => sum + drawnEm(char), 0);

// A sample of each script the nine output languages write in, with their punctuation.
const SCRIPTS = [
  ["English", "The quick brown fox jumps over the lazy dog: WHAT, 0123456789 (#42)!"],
  ["French", "Élève, où êtes-vous ? « Ça » coûte 5 € — l'œuvre, la fenêtre, Noël"],
  ["Italian", "Perché è così? Più già là, Ì Ò Ù"],
  ["German", "Größenmaßstäbe für Übergänge: „Straße“ ÄÖÜ äöü ß"],
  ["Spanish", "¿Qué año? ¡Mañana! Niño, acción, ÁÉÍÓÚÑ"],
  ["Portuguese", "Não há ação; órgãos e corações à vista, Ç Õ Ã"],
  ["Japanese", "設定画面を開いて「保存」をクリックします。カタカナ、ひらがな、漢字ー"],
  ["Chinese", "打开设置页面，点击“保存”按钮。操作步骤备注"],
  ["Korean", "설정 화면을 열고 「저장」을 누릅니다. 조작 절차 보충"],
  ["full-width forms", "ＡＢＣ１２３（ＷＭ）！？"],
  ["combining marks", "éàôñü"],
] as const;


describe("the measures against the bundled faces", () => {
  it.each(SCRIPTS)("gives %s no character narrower than the faces draw it", (_, text) => {
    const short = [...text].filter((char) => drawnEm(char) > charEm(char) + 1e-9);
    expect(short).toEqual([]);
    expect(drawnTextEm(text)).toBeLessThanOrEqual(textEm(text) + 1e-9);
  });

  // No layout puts a text in fewer lines than its drawn width over the line's.
  it.each(
    SCRIPTS.flatMap(([script, text]) =>
      [
        [36, 11],
        [120, 11],
        [363, 10],
        [480, 24],
      ].map(([width, size]) => [script, text.repeat(12), width, size] as const),
    ),
  )("gives %s no fewer lines than the faces draw, %#", (_, text, width, size) => {
    expect(lineCount(text, width, size)).toBeGreaterThanOrEqual(Math.ceil((drawnTextEm(text) * size) / width - 1e-9));
  });

  it.each([
    // The text, the slide preview's text column at 11 points, and the lines the faces take at least.
    ["400 × m", "m".repeat(400), 12],
    ["80 × mmmmm and a space", "mmmmm ".repeat(80), 13],
  ])("gives %s in the slide preview's column the lines the faces take", (_, text, least) => {
    expect(lineCount(text, 363, 11)).toBeGreaterThanOrEqual(least);
  });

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
    ["a next-line character, a break like the others", "a\u0085b\u0085c", 100, 3],
    ["words wrap whole", "aaaa bbbb", 40, 2],
    ["a grapheme of marks as wide as its letter", "x\u0301\u0323".repeat(30), 60, 3],
  ])("%s", (_, text, width, lines) => {
    expect(lineCount(text, width, 10)).toBe(lines);
  });
});

describe("lineCount of a text not measured before", () => {
  // A text counted once is counted without its running sums; it must come
  // out as the measured text's layout does, to the boundary. Each text here
  // is measured nowhere else, so that its count comes first.
  const mixed = "iWmIl.1@".repeat(40);
  it.each([
    ["a word exactly as wide as the line", "xxxxxxxxxx", textEm("xxxxxxxxxx") * 10],
    ["a word just wider than the line", "xxxxxxxxxy", textEm("xxxxxxxxxx") * 10],
    ["two words, the second just fitting", "abc defg", textEm("abc defg") * 10],
    ["a token cut where a line is exactly full", "x".repeat(20), textEm("xxxxxxxxxx") * 10],
    ["a token of uneven letters cut many times", mixed, 47],
    ["a token of uneven letters after a word", `ab ${mixed} cd`, 61],
    ["a line narrower than any letter", "wW ww", 1],
    ["no width at all", "abc", 0],
    ["spaces and tabs leading, between and trailing", "  \tab \t\v\f cd   ", 12],
    ["each kind of line end", "ab\r\ncd\ref\ngh\r\n\r\n", 30],
    ["control characters and DEL", "a\u0001\u007fb\u0000c", 15],
    ["ASCII until a letter past it", `${mixed} é ${mixed}`, 61],
    ["ASCII until a mark", `${mixed}e\u0301${mixed}`, 53],
  ])("%s", (_, text, width) => {
    const counted = lineCount(text, width, 10);
    expect(counted).toBe(fillLines(measureText(text), 0, width, 10).lines);
  });

  it("counts texts of words, spaces, tabs and line ends of every length as the measured layout does", () => {
    // Seeded, so that a difference shows the same text each run.
    let seed = 7;
    const next = (n: number) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const pieces = ["W", "i", "m", ".", " ", "  ", "\t", "\n", "\r\n", "\r", "\u0001"];
    const differing = [];
    for (let n = 0; n < 300; n++) {
      const text = Array.from({ length: 1 + next(120) }, () => (next(3) === 0 ? pieces[next(pieces.length)] : "x".repeat(1 + next(30)))).join("") + `#${n}`;
      const width = [1, 9, 37, 100, 363][n % 5];
      const counted = lineCount(text, width, 10);
      if (counted !== fillLines(measureText(text), 0, width, 10).lines) differing.push(JSON.stringify([text, width]));
    }
    expect(differing).toEqual([]);
  });
});

describe("fillLines", () => {
  // At 10 points in 40 points a line holds 4 em: "aaaa " is 2.59 em, "bb" 1.29 em more.
  it.each([
    ["breaks after the space before a word that does not fit", "aaaa bbbb", 0, 1, 5],
    ["keeps words a no-break space joins, cutting them where the line ends", "aaaa\u00A0bbbb", 0, 1, 7],
    ["cuts a word longer than the line after a whole grapheme", "e\u0301".repeat(30), 0, 1, 12],
    ["ends a line after its line end", "ab\r\ncd", 0, 1, 4],
    ["starts where it is told", "aaaa bbbb cccc", 5, 1, 10],
    ["takes the whole text when it fits", "aaaa bbbb", 0, 2, 9],
  ])("%s", (_, text, start, most, end) => {
    expect(fillLines(measureText(text), start, 40, 10, most).end).toBe(end);
  });

  it("lays out a million-character token line by line, each line cut after a whole grapheme", () => {
    const token = "e\u0301".repeat(500_000);
    const { lines, end } = fillLines(measureText(token), 0, 480, 11);
    expect(end).toBe(token.length);
    expect(lines).toBe(Math.ceil(500_000 / Math.floor(480 / 11 / 0.581)));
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
