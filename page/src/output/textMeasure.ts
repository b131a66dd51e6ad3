/**
 * Widths and line counts of texts, measured before the layout runs: a
 * header must be given a band it fits in and a cover title a size at which
 * its words fit the page before the library lays them out. Every figure is
 * at least what the bundled faces draw, so a text measured to fit does fit.
 * Every composer measures here: the slides, the slide-style PDF, the PDF and
 * the Word document.
 */
import { graphemeEnds } from "./textUnits";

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

/**
 * The height of a line at single spacing, as a multiple of the size: the
 * bundled faces' ascent and descent, and no less than Japanese faces such as
 * Meiryo, which a presentation's readers draw its texts in, stand.
 */
export const FACE_LINE_EM = 1.45;

/** The height of a line of text at `sizePt` and a line spacing of `spacing` times single, in points. */
export const lineHeightPt = (sizePt: number, spacing: number) => sizePt * FACE_LINE_EM * spacing;

// Marks, joiners and the like draw nothing of their own width.
const ZERO_WIDTH = /[\p{M}\u200B-\u200F\u2060\uFE00-\uFE0F]/u;
// Scripts written without spaces, where a line may break between any two characters.
const BREAKS_ANYWHERE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\u3000-\u303F\uFF00-\uFFEF]/u;
// A place to break, drawn or not; a no-break space holds its words together.
const SPACE = /[^\S\u00A0\u2007\u202F]|\u200B/u;
const LINE_END = /[\n\r\u0085\u2028\u2029]/;

/** The advance of one character in ems. */
export function charEm(char: string): number {
  return pointEm(char.codePointAt(0)!);
}

function pointEm(point: number): number {
  if (point >= 0x20 && point <= 0x7e) return LATIN_ADVANCES[point - 0x20] / 1000;
  if (point >= 0xa0 && point <= 0xff) return LATIN_ADVANCES[point - 0xa0 + 0x5f] / 1000;
  if (point < 0x300) return WIDEST_OTHER_EM;
  return ZERO_WIDTH.test(String.fromCodePoint(point)) ? 0 : WIDEST_OTHER_EM;
}

/** The width of a text in ems. */
export function textEm(text: string): number {
  let ems = 0;
  for (const char of text) ems += charEm(char);
  return ems;
}

/** What a grapheme is to the line it is in. */
const WORD = 0; // part of a word: a line breaks before it only where the word is longer than the line
const SPACE_KIND = 1; // a place to break, its width hanging at the end of a line
const ALONE = 2; // a character of a script without spaces: a line may break before and after it
const LINE_END_KIND = 3; // ends its line

/**
 * A text measured once: each grapheme's kind and, as running sums, the
 * widths of the graphemes before each one, so that any stretch of it is
 * measured by a subtraction and laid out at any width and size without
 * reading its characters again.
 */
export interface MeasuredText {
  readonly text: string;
  /** The offset after each grapheme. */
  readonly ends: Int32Array;
  /** The width in ems of the graphemes before each one, and of all of them at the end. */
  readonly at: Float64Array;
  readonly kinds: Uint8Array;
  /** For each grapheme, the index after the run of graphemes of its kind it is in (one for a grapheme that stands alone or ends a line). */
  readonly runEnds: Int32Array;
}

// The kind and the advance in ems (for one that does not end a line) of each
// character below U+0080, looked up once a character in the long passes.
const ASCII_KINDS = Uint8Array.from({ length: 0x80 }, (_, code) =>
  code === 0x0a || code === 0x0d ? LINE_END_KIND : code === 0x20 || code === 0x09 || code === 0x0b || code === 0x0c ? SPACE_KIND : WORD,
);
const ASCII_EMS = Float64Array.from({ length: 0x80 }, (_, code) => (code >= 0x20 && code <= 0x7e ? LATIN_ADVANCES[code - 0x20] / 1000 : WIDEST_OTHER_EM));
const asciiKind = (code: number) => ASCII_KINDS[code];
const asciiEm = (code: number) => ASCII_EMS[code];

function kindOf(point: number): number {
  if (point < 0x80) return asciiKind(point);
  const char = String.fromCodePoint(point);
  if (LINE_END.test(char)) return LINE_END_KIND;
  if (SPACE.test(char)) return SPACE_KIND;
  return BREAKS_ANYWHERE.test(char) ? ALONE : WORD;
}

/** Plain ASCII: each character a grapheme, its kind and width read in one pass; none when the text holds anything else. */
function measureAscii(text: string): Omit<MeasuredText, "runEnds"> | undefined {
  const count = text.length;
  const ends = new Int32Array(count);
  const at = new Float64Array(count + 1);
  const kinds = new Uint8Array(count);
  for (let g = 0; g < count; g++) {
    const code = text.charCodeAt(g);
    if (code >= 0x80 || (code === 0x0d && text.charCodeAt(g + 1) === 0x0a)) return undefined;
    const kind = asciiKind(code);
    ends[g] = g + 1;
    kinds[g] = kind;
    at[g + 1] = at[g] + (kind === LINE_END_KIND ? 0 : asciiEm(code));
  }
  return { text, ends, at, kinds };
}

function measure(text: string): MeasuredText {
  const { ends, at, kinds } = measureAscii(text) ?? measureGraphemes(text);
  const count = ends.length;
  const runEnds = new Int32Array(count);
  for (let g = count - 1; g >= 0; g--) {
    const kind = kinds[g];
    runEnds[g] = kind === ALONE || kind === LINE_END_KIND || g === count - 1 || kinds[g + 1] !== kind ? g + 1 : runEnds[g + 1];
  }
  return { text, ends, at, kinds, runEnds };
}

function measureGraphemes(text: string): Omit<MeasuredText, "runEnds"> {
  const ends = graphemeEnds(text);
  const count = ends.length;
  const at = new Float64Array(count + 1);
  const kinds = new Uint8Array(count);
  let start = 0;
  for (let g = 0; g < count; g++) {
    const end = ends[g];
    const code = text.charCodeAt(start);
    if (code < 0x80 && end === start + 1) {
      // Plain ASCII, most of most texts: its kind and width at once.
      const kind = asciiKind(code);
      kinds[g] = kind;
      at[g + 1] = at[g] + (kind === LINE_END_KIND ? 0 : asciiEm(code));
      start = end;
      continue;
    }
    const kind = kindOf(text.codePointAt(start)!);
    kinds[g] = kind;
    let em = 0;
    if (kind !== LINE_END_KIND) {
      for (let i = start; i < end; ) {
        const point = text.codePointAt(i)!;
        em += pointEm(point);
        i += point > 0xffff ? 2 : 1;
      }
    }
    at[g + 1] = at[g] + em;
    start = end;
  }
  return { text, ends, at, kinds };
}

// The texts measured last, so that a text measured again at another size or
// width, as a fit's search does, is not read again; bounded by their length.
const MEASURED_LIMIT = 4_000_000;
const measuredTexts = new Map<string, MeasuredText>();
let measuredLength = 0;

/** The text measured, once however often it is asked for. */
export function measureText(text: string): MeasuredText {
  const known = measuredTexts.get(text);
  if (known) return known;
  const measured = measure(text);
  measuredTexts.set(text, measured);
  measuredLength += text.length;
  for (const [old] of measuredTexts) {
    if (measuredLength <= MEASURED_LIMIT || old === text) break;
    measuredTexts.delete(old);
    measuredLength -= old.length;
  }
  return measured;
}

/** The index of the grapheme that starts at `offset` (the count of graphemes when it is the text's end). */
function graphemeAt(m: MeasuredText, offset: number): number {
  let [low, high] = [0, m.ends.length];
  while (low < high) {
    const mid = (low + high) >> 1;
    if (m.ends[mid] <= offset) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** The last grapheme end after `from`, up to `to`, at which the graphemes from `from` take no more than `room` ems; at least one grapheme. */
function lastFitting(at: Float64Array, from: number, to: number, room: number): number {
  let [low, high] = [from + 1, to];
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (at[mid] - at[from] <= room) low = mid;
    else high = mid - 1;
  }
  return low;
}

export interface FilledLines {
  /** How many lines the graphemes laid out take, at least one. */
  lines: number;
  /** The offset in the text where the layout stopped: its end, or where the line after the last allowed would begin. */
  end: number;
}

/**
 * The graphemes from offset `start` laid out line by line as the layout
 * fills them: word by word, a line breaking before a word that does not fit
 * its rest and a word wider than a whole line cut between graphemes where the
 * line ends, each line end of any kind starting a new line. Stops where a
 * line past `most` would begin.
 */
export function fillLines(m: MeasuredText, start: number, widthPt: number, sizePt: number, most = Infinity): FilledLines {
  const { at, kinds, runEnds, ends } = m;
  const width = Math.max(widthPt / sizePt, 0);
  const count = ends.length;
  const offset = (g: number) => (g === 0 ? 0 : ends[g - 1]);
  let lines = 1;
  let x = 0;
  let g = graphemeAt(m, start);
  while (g < count) {
    const kind = kinds[g];
    if (kind === LINE_END_KIND) {
      g += 1;
      if (lines + 1 > most) return { lines, end: offset(g) };
      lines += 1;
      x = 0;
      continue;
    }
    const end = runEnds[g];
    const w = at[end] - at[g];
    if (kind === SPACE_KIND) {
      x += w;
      g = end;
      continue;
    }
    if (x > 0 && x + w > width) {
      if (lines + 1 > most) return { lines, end: offset(g) };
      lines += 1;
      x = 0;
    }
    let from = g;
    while (at[end] - at[from] > width) {
      const cut = lastFitting(at, from, end, width);
      if (lines + 1 > most) return { lines, end: offset(cut) };
      lines += 1;
      from = cut;
    }
    x += at[end] - at[from];
    g = end;
  }
  return { lines, end: m.text.length };
}

/**
 * How many lines the text takes in the width at the size, filled word by
 * word as the layout fills them; a word wider than the line is cut where the
 * line ends, as the layout cuts it. Never fewer than the layout makes.
 */
export function lineCount(text: string, widthPt: number, sizePt: number): number {
  const measured = measuredTexts.get(text);
  if (!measured) {
    const lines = asciiLineCount(text, Math.max(widthPt / sizePt, 0));
    if (lines !== undefined) return lines;
  }
  return fillLines(measured ?? measureText(text), 0, widthPt, sizePt).lines;
}

/**
 * The lines of a plain ASCII text in `width` ems, counted as `fillLines`
 * counts them, in one pass over its characters that keeps nothing per
 * character: a text counted once, as a document's paragraphs are, is not
 * worth its running sums, which for a long text take far longer to build
 * than to read. The widths are summed in the same order as the running sums,
 * so every comparison comes out as `fillLines`'s does. None when the text
 * holds anything but ASCII.
 */
function asciiLineCount(text: string, width: number): number | undefined {
  const count = text.length;
  let lines = 1;
  let x = 0;
  // The width of the characters before `i`, summed as `measureAscii` sums it.
  let at = 0;
  for (let i = 0; i < count; ) {
    const code = text.charCodeAt(i);
    if (code >= 0x80) return undefined;
    const kind = asciiKind(code);
    if (kind === LINE_END_KIND) {
      i += code === 0x0d && text.charCodeAt(i + 1) === 0x0a ? 2 : 1;
      lines += 1;
      x = 0;
      continue;
    }
    // The run of characters of this kind. A word is cut, as it goes, where
    // a line from its start or from its last cut would be overfull, at least
    // one character a line, as `fillLines` cuts a word wider than the line;
    // a word with no cut is no wider than the line and is placed whole, on
    // this line or the next.
    const atStart = at;
    let from = i;
    let atFrom = at;
    let cuts = 0;
    for (; i < count; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0x80) return undefined;
      if (asciiKind(c) !== kind) break;
      const next = at + asciiEm(c);
      if (kind === WORD && i > from && next - atFrom > width) {
        cuts += 1;
        from = i;
        atFrom = at;
      }
      at = next;
    }
    if (kind === SPACE_KIND) {
      x += at - atStart;
      continue;
    }
    if (x > 0 && x + (at - atStart) > width) {
      lines += 1;
      x = 0;
    }
    // A last character wider than the line alone is cut after as well.
    if (at - atFrom > width) {
      cuts += 1;
      atFrom = at;
    }
    lines += cuts;
    x += at - atFrom;
  }
  return lines;
}

/** The widest piece of the text a line may not break inside, in ems. */
export function widestWordEm(text: string): number {
  const { at, kinds, runEnds } = measureText(text);
  let widest = 0;
  for (let g = 0; g < kinds.length; g = runEnds[g]) {
    if (kinds[g] === WORD || kinds[g] === ALONE) widest = Math.max(widest, at[runEnds[g]] - at[g]);
  }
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
