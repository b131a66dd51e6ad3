/**
 * Widths and line counts of texts, measured before the layout runs: a
 * header must be given a band it fits in and a cover title a size at which
 * its words fit the page before the library lays them out. Every figure is
 * at least what the bundled faces draw, so a text measured to fit does fit.
 */

/**
 * The advance of U+0020 to U+007E and of U+00A0 to U+00FF in thousandths of
 * an em: the widest of the bundled faces (Japanese, Chinese and Korean, each
 * regular and bold), which share their Latin letters.
 */
// prettier-ignore
const LATIN_ADVANCES = [
  227,370,574,590,590,963,740,325,378,378,507,590,325,370,325,392,590,590,590,590,590,590,590,590,590,590,325,325,590,590,590,514,
  1007,641,681,656,714,615,585,717,757,330,568,686,578,853,749,770,667,770,682,624,625,748,619,915,627,580,613,378,392,378,590,567,
  626,591,644,527,644,581,372,597,640,304,306,604,315,964,641,626,644,644,437,495,421,637,576,863,562,574,511,378,296,378,590,
  227,370,590,590,590,590,296,1000,626,849,403,529,590,370,513,626,404,1000,424,424,626,664,1000,1000,626,424,420,529,909,948,921,514,
  641,641,641,641,641,641,951,656,615,615,615,615,330,330,330,330,742,749,770,770,770,770,770,1000,770,748,748,748,748,580,690,700,
  591,591,591,591,591,591,891,527,581,581,581,581,304,304,304,304,630,641,626,626,626,626,626,1000,626,637,637,637,637,574,644,574,
];
export const LATIN_ADVANCE_RANGES = [
  [0x20, 0x7e],
  [0xa0, 0xff],
] as const;

/** No glyph of the bundled faces outside the table is wider than this, in ems. */
export const WIDEST_OTHER_EM = 1.05;

/** The height of a line of the bundled faces at single spacing, as a multiple of the size (their ascent and descent). */
export const FACE_LINE_EM = 1.448;

// Marks, joiners and the like draw nothing of their own width.
const ZERO_WIDTH = /[\p{M}\u200B-\u200F\u2060\uFE00-\uFE0F]/u;
// Scripts written without spaces, where a line may break between any two characters.
const BREAKS_ANYWHERE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3000-\u303F\uFF00-\uFFEF]/u;
const HARD_BREAK = /\r\n|[\n\r\u2028\u2029]/;
const SPACE = /[\s\u200B]/u;

/** The advance of one character in ems. */
export function charEm(char: string): number {
  const point = char.codePointAt(0)!;
  if (point >= 0x20 && point <= 0x7e) return LATIN_ADVANCES[point - 0x20] / 1000;
  if (point >= 0xa0 && point <= 0xff) return LATIN_ADVANCES[point - 0xa0 + 0x5f] / 1000;
  if (ZERO_WIDTH.test(char)) return 0;
  return WIDEST_OTHER_EM;
}

/** The width of a text in ems. */
export function textEm(text: string): number {
  let ems = 0;
  for (const char of text) ems += charEm(char);
  return ems;
}

/**
 * The pieces a line may not break inside, each with the space after it: a
 * word ends at a space, and each character of a script written without
 * spaces stands alone.
 */
function unbreakable(line: string): { word: number; space: number }[] {
  const pieces: { word: number; space: number }[] = [];
  let word = 0;
  let space = 0;
  const end = () => {
    if (word > 0 || space > 0) pieces.push({ word, space });
    word = 0;
    space = 0;
  };
  for (const char of line) {
    if (SPACE.test(char)) {
      space += charEm(char);
    } else if (BREAKS_ANYWHERE.test(char)) {
      end();
      word = charEm(char);
    } else {
      if (space > 0) end();
      word += charEm(char);
    }
  }
  end();
  return pieces;
}

/**
 * How many lines the text takes in the width at the size, filled word by
 * word as the layout fills them; a word wider than the line is cut where the
 * line ends, as the layout cuts it. Never fewer than the layout makes.
 */
export function lineCount(text: string, widthPt: number, sizePt: number): number {
  const width = widthPt / sizePt;
  let lines = 0;
  for (const line of text.split(HARD_BREAK)) {
    lines += 1;
    let x = 0;
    for (const { word, space } of unbreakable(line)) {
      if (x > 0 && x + word > width) {
        lines += 1;
        x = 0;
      }
      if (word > width) {
        // Cut character by character: a full line per width, the rest goes on.
        lines += Math.ceil(word / width) - 1;
        x = word % width;
      } else x += word;
      x += space;
    }
  }
  return lines;
}

/** The widest piece of the text a line may not break inside, in ems. */
export function widestWordEm(text: string): number {
  let widest = 0;
  for (const line of text.split(HARD_BREAK)) for (const { word } of unbreakable(line)) widest = Math.max(widest, word);
  return widest;
}

/**
 * The size, at most `sizePt` and at least `minPt`, at which every word of
 * the text fits the width, so that lines break between words and never
 * inside one. `spread` allows for faces wider than the bundled ones.
 */
export function sizeFittingWords(text: string, widthPt: number, sizePt: number, minPt: number, spread = 1): number {
  const widest = widestWordEm(text) * spread;
  if (widest * sizePt <= widthPt) return sizePt;
  return Math.max(minPt, Math.floor((widthPt / widest) * 2) / 2);
}
