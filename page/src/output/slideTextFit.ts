// The text sizes that keep a slide's texts inside their boxes. The slide
// library only marks a box to shrink its text, which PowerPoint applies once
// the text is edited and other readers in their own ways; so the size is
// worked out here, from the text and the box, by a generous estimate of the
// glyphs' widths and the lines' heights.

/** Points per inch. */
const PT = 72;
/** The writer's inner margins of a text box, in inches: left and right, top and bottom. */
const INSET_X = 0.1;
const INSET_Y = 0.05;
/** A line's height in ems at single spacing: Japanese faces such as Meiryo stand tallest. */
const LINE_EM = 1.45;
/** The indent the writer gives a bulleted paragraph, in points. */
export const BULLET_INDENT_PT = 27;
/** No text is made smaller than this; what does not fit even so is cut short. */
export const SMALLEST_PT = 6;
const ELLIPSIS = "…";

// East Asian scripts, full-width forms and emoji take a whole em; anything
// else is taken as wide as a broad Latin letter.
const WIDE = /[\u1100-\u11FF\u2E80-\uA4CF\uAC00-\uD7AF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFF60\uFFE0-\uFFE6]|[\u{1F000}-\u{1FAFF}\u{20000}-\u{3FFFF}]/u;
const NARROW_SPACE = /\s/u;
const UPPER = /[A-Z0-9]/;

function charEm(char: string): number {
  if (WIDE.test(char)) return 1;
  if (NARROW_SPACE.test(char)) return 0.3;
  return UPPER.test(char) ? 0.72 : 0.62;
}

/** How many lines the text takes at `sizePt` in a line `widthPt` wide: words wrap whole, a word longer than the line breaks anywhere. */
export function lineCount(text: string, sizePt: number, widthPt: number): number {
  const line = Math.max(widthPt / sizePt, 1); // in ems
  let lines = 0;
  for (const paragraph of text.split("\n")) {
    lines += 1;
    let used = 0;
    let word = 0; // the width of the word being read, not yet placed
    const place = () => {
      if (used > 0 && used + word > line) {
        lines += 1;
        used = 0;
      }
      // A word longer than the line fills whole lines of its own.
      while (word > line) {
        word -= line;
        lines += 1;
      }
      used += word;
      word = 0;
    };
    for (const char of paragraph) {
      const em = charEm(char);
      if (NARROW_SPACE.test(char)) {
        place();
        used += em;
      } else if (em === 1) {
        // East Asian text breaks between any two characters.
        place();
        word = em;
        place();
      } else word += em;
    }
    place();
  }
  return lines;
}

export interface FitParagraph {
  text: string;
  sizePt: number;
  /** The line spacing as a multiple of single. */
  lineSpacing: number;
  /** Indent from the left, in points. */
  indentPt: number;
}

export interface Box {
  w: number;
  h: number;
}

const heightOf = (paragraphs: readonly FitParagraph[], scale: number, widthPt: number) =>
  paragraphs.reduce((sum, p) => {
    const size = p.sizePt * scale;
    const lines = p.text === "" ? 1 : lineCount(p.text, size, widthPt - p.indentPt);
    return sum + lines * size * LINE_EM * p.lineSpacing;
  }, 0);

/** The start of the text that fits in `lines` lines, cut at a whole character and ended with an ellipsis. */
function cutToLines(text: string, lines: number, sizePt: number, widthPt: number): string {
  const chars = Array.from(text);
  let [low, high] = [0, chars.length];
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (lineCount(chars.slice(0, mid).join("") + ELLIPSIS, sizePt, widthPt) <= lines) low = mid;
    else high = mid - 1;
  }
  return chars.slice(0, low).join("") + ELLIPSIS;
}

export interface FittedParagraphs {
  /** The factor every size is multiplied by: 1 when the texts fit as they are. */
  scale: number;
  /** The texts, the last ones cut short when they could not fit even at the smallest size. */
  texts: string[];
}

/**
 * The largest scale, at most 1, at which the paragraphs fit in the box. A
 * box holding a single line keeps its size, as it always did. Where even the
 * smallest size does not fit, the texts that run out of the box are cut
 * short: they could not be read there, and a slide never shows text past its
 * box.
 */
export function fitParagraphs(paragraphs: readonly FitParagraph[], box: Box): FittedParagraphs {
  const widthPt = Math.max((box.w - 2 * INSET_X) * PT, 1);
  const heightPt = Math.max((box.h - 2 * INSET_Y) * PT, 1);
  const texts = paragraphs.map((p) => p.text);
  const oneLine = paragraphs.length === 1 && lineCount(paragraphs[0].text, paragraphs[0].sizePt, widthPt - paragraphs[0].indentPt) === 1;
  if (oneLine || heightOf(paragraphs, 1, widthPt) <= heightPt) return { scale: 1, texts };
  const largest = Math.max(...paragraphs.map((p) => p.sizePt));
  const smallest = Math.min(1, SMALLEST_PT / largest);
  // The heights fall as the scale falls, so the largest scale that fits is found by halving.
  let [low, high] = [smallest, 1];
  if (heightOf(paragraphs, low, widthPt) <= heightPt) {
    for (let i = 0; i < 12; i++) {
      const mid = (low + high) / 2;
      if (heightOf(paragraphs, mid, widthPt) <= heightPt) low = mid;
      else high = mid;
    }
    return { scale: Math.floor(low * 100) / 100, texts };
  }
  // Even the smallest size does not fit: the paragraphs keep their lines in order until the box is full.
  let room = heightPt;
  const cut = paragraphs.map((p) => {
    const size = p.sizePt * smallest;
    const lineHeight = size * LINE_EM * p.lineSpacing;
    const width = widthPt - p.indentPt;
    const lines = p.text === "" ? 1 : lineCount(p.text, size, width);
    const fitting = Math.floor(room / lineHeight);
    if (lines <= fitting) {
      room -= lines * lineHeight;
      return p.text;
    }
    room = 0;
    return fitting > 0 ? cutToLines(p.text, fitting, size, width) : "";
  });
  return { scale: smallest, texts: cut };
}

/** The size and text of a box holding one text at `sizePt`. */
export function fitText(text: string, sizePt: number, box: Box): { text: string; sizePt: number } {
  const fitted = fitParagraphs([{ text, sizePt, lineSpacing: 1, indentPt: 0 }], box);
  return { text: fitted.texts[0], sizePt: Math.round(sizePt * fitted.scale * 2) / 2 };
}

/** A run of a text box as the slide writer takes it: a run with `breakLine` ends its paragraph. */
export interface SlideRun {
  text?: string;
  options?: { fontSize?: number; breakLine?: boolean; bullet?: unknown; lineSpacingMultiple?: number };
}

/** The runs with the sizes, and where need be the texts, that keep them inside the box. */
export function fitRuns<R extends SlideRun>(runs: readonly R[], box: Box, defaultSizePt: number): R[] {
  const paragraphs: R[][] = [[]];
  for (const run of runs) {
    paragraphs[paragraphs.length - 1].push(run);
    if (run.options?.breakLine) paragraphs.push([]);
  }
  if (paragraphs[paragraphs.length - 1].length === 0) paragraphs.pop();
  const measured = paragraphs.map((members) => ({
    text: members.map((r) => r.text ?? "").join(""),
    sizePt: Math.max(...members.map((r) => r.options?.fontSize ?? defaultSizePt)),
    lineSpacing: Math.max(...members.map((r) => r.options?.lineSpacingMultiple ?? 1)),
    indentPt: members.some((r) => r.options?.bullet) ? BULLET_INDENT_PT : 0,
  }));
  const { scale, texts } = fitParagraphs(measured, box);
  if (scale === 1 && texts.every((text, i) => text === measured[i].text)) return [...runs];
  return paragraphs.flatMap((members, i) => {
    // A paragraph cut short keeps its runs in order as far as the cut text
    // reaches; one cut away entirely goes. Of the runs left empty only a
    // paragraph's end stays: an empty run that ends no paragraph makes
    // PowerPoint repair the file (upstream #913).
    const cut = texts[i] !== measured[i].text;
    if (cut && texts[i] === "") return [];
    let rest = Array.from(texts[i]);
    const shown = members.map((run, n) => {
      const own = run.text ?? "";
      const length = Array.from(own).length;
      const last = n === members.length - 1;
      const text = cut ? (last ? rest.join("") : rest.slice(0, length).join("")) : own;
      rest = cut ? rest.slice(length) : rest;
      const fontSize = (run.options?.fontSize ?? defaultSizePt) * scale;
      return { ...run, text, options: { ...run.options, fontSize: Math.round(fontSize * 10) / 10 } } as R;
    });
    return cut ? shown.filter((run) => run.text !== "" || run.options?.breakLine) : shown;
  });
}
