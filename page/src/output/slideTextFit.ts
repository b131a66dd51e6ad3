// The text sizes that keep a slide's texts inside their boxes. The slide
// library only marks a box to shrink its text, which PowerPoint applies once
// the text is edited and other readers in their own ways; so the size is
// worked out here, from the text and the box, by a generous estimate of the
// glyphs' widths and the lines' heights. The same estimate lays out a step's
// texts over further slides where even the smallest size leaves them too long
// for one.

/** Points per inch. */
const PT = 72;
/** The writer's inner margins of a text box, in inches: left and right, top and bottom. */
const INSET_X = 0.1;
const INSET_Y = 0.05;
/** A line's height in ems at single spacing: Japanese faces such as Meiryo stand tallest. */
const LINE_EM = 1.45;
/** The height of a line of text at `sizePt` and a line spacing of `spacing` times single, in points. */
export const lineHeightPt = (sizePt: number, spacing: number) => sizePt * LINE_EM * spacing;
/** The indent the writer gives a bulleted paragraph, in points. */
export const BULLET_INDENT_PT = 27;
/** No text is made smaller than this: a title that does not fit even so grows its box and goes on elsewhere, a step's texts go on over further slides. */
export const SMALLEST_PT = 6;
/** The least size a slide can be given at all, for a header or footer that must hold a text longer than its band at any readable size. */
export const LEAST_PT = 1;
const ELLIPSIS = "…";

// East Asian scripts, full-width forms and emoji take a whole em; anything
// else is taken as wide as a broad Latin letter.
const WIDE = /[\u1100-\u11FF\u2E80-\uA4CF\uAC00-\uD7AF\uF900-\uFAFF\uFE30-\uFE4F\uFF00-\uFF60\uFFE0-\uFFE6]|[\u{1F000}-\u{1FAFF}\u{20000}-\u{3FFFF}]/u;
const NARROW_SPACE = /\s/u;
/** Every kind of line end a text can hold, CR LF as one. */
const LINE_END = /\r\n|[\n\r\u2028\u2029]/;
/** A place to break that takes no room, as the PDF layout is given in long words. */
const ZERO_WIDTH_BREAK = "\u200B";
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
  for (const paragraph of text.split(LINE_END)) {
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
      if (char === ZERO_WIDTH_BREAK) {
        place();
        continue;
      }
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
  /** Room kept under the paragraph, in points. */
  spaceAfterPt?: number;
  /** A heading that stays on the slide of the paragraph after it. */
  keepWithNext?: boolean;
}

export interface Box {
  w: number;
  h: number;
}

const heightOf = (paragraphs: readonly FitParagraph[], scale: number, widthPt: number) =>
  paragraphs.reduce((sum, p) => {
    const size = p.sizePt * scale;
    const lines = p.text === "" ? 1 : lineCount(p.text, size, widthPt - p.indentPt);
    return sum + lines * size * LINE_EM * p.lineSpacing + (p.spaceAfterPt ?? 0);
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

const usableWidthPt = (box: Box) => Math.max((box.w - 2 * INSET_X) * PT, 1);
const usableHeightPt = (box: Box) => Math.max((box.h - 2 * INSET_Y) * PT, 1);
/** The scale at which the largest of the paragraphs' sizes is the smallest size. */
const smallestScale = (paragraphs: readonly FitParagraph[], floorPt = SMALLEST_PT) => Math.min(1, floorPt / Math.max(...paragraphs.map((p) => p.sizePt)));
/** A size in whole half points, never above what was worked out (a hair below a half point is taken as on it). */
const halfPointsDown = (sizePt: number) => Math.floor(sizePt * 2 + 1e-9) / 2;

/** The largest scale from `smallest` to 1 at which the paragraphs fit, or none. */
function fittingScale(paragraphs: readonly FitParagraph[], widthPt: number, heightPt: number, smallest: number): number | undefined {
  if (heightOf(paragraphs, 1, widthPt) <= heightPt) return 1;
  // The heights fall as the scale falls, so the largest scale that fits is found by halving.
  let [low, high] = [smallest, 1];
  if (heightOf(paragraphs, low, widthPt) > heightPt) return undefined;
  for (let i = 0; i < 12; i++) {
    const mid = (low + high) / 2;
    if (heightOf(paragraphs, mid, widthPt) <= heightPt) low = mid;
    else high = mid;
  }
  return Math.max(smallest, Math.floor(low * 100) / 100);
}

/**
 * The largest scale, at most 1, at which the paragraphs fit in the box. A
 * box holding a single line keeps its size, as it always did. Where even the
 * smallest size does not fit, the texts that run out of the box are cut
 * short: they could not be read there, and a slide never shows text past its
 * box.
 */
export function fitParagraphs(paragraphs: readonly FitParagraph[], box: Box): FittedParagraphs {
  const widthPt = usableWidthPt(box);
  const heightPt = usableHeightPt(box);
  const texts = paragraphs.map((p) => p.text);
  const oneLine = paragraphs.length === 1 && lineCount(paragraphs[0].text, paragraphs[0].sizePt, widthPt - paragraphs[0].indentPt) === 1;
  if (oneLine) return { scale: 1, texts };
  const smallest = smallestScale(paragraphs);
  const scale = fittingScale(paragraphs, widthPt, heightPt, smallest);
  if (scale !== undefined) return { scale, texts };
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

/**
 * The size and text of a box holding one text at `sizePt`, followed by
 * `mark`: a text cut short keeps its mark after the ellipsis.
 */
export function fitText(text: string, sizePt: number, box: Box, mark = ""): { text: string; sizePt: number } {
  const whole = text + mark;
  const fitted = fitParagraphs([{ text: whole, sizePt, lineSpacing: 1, indentPt: 0 }], box);
  const size = Math.round(sizePt * fitted.scale * 2) / 2;
  if (fitted.texts[0] === whole || mark === "") return { text: fitted.texts[0], sizePt: size };
  const kept = Array.from(fitted.texts[0]).length - 1 - Array.from(mark).length;
  return { text: Array.from(text).slice(0, Math.max(0, kept)).join("") + ELLIPSIS + mark, sizePt: size };
}

/** A text placed in a box that may have grown below its usual height. */
export interface GrownText {
  /** What the box shows, without its mark. */
  text: string;
  sizePt: number;
  /** The box's height in inches: its own while the text fits it, else taller. */
  h: number;
  /** Whether the text needed more than the box's own height. */
  grown: boolean;
  /** What did not fit even the tallest box, to continue elsewhere; empty when the box holds it all. */
  rest: string;
}

/**
 * A box of one text, followed by `mark`, that grows downward rather than lose
 * text: first the text shrinks, down to `floorPt`, in its own box; then the
 * box grows, up to `mostH` inches, to as many lines as the text takes at the
 * largest size that fits; and what does not fit even the tallest box at the
 * floor size is handed back as `rest`, the box keeping a line for its mark.
 */
export function grownText(text: string, sizePt: number, box: Box, mostH: number, mark = "", floorPt = SMALLEST_PT): GrownText {
  const whole = [{ text: text + mark, sizePt, lineSpacing: 1, indentPt: 0 }];
  const own = fitParagraphs(whole, box);
  if (own.texts[0] === text + mark) return { text, sizePt: Math.round(sizePt * own.scale * 2) / 2, h: box.h, grown: false, rest: "" };
  const tall = { w: box.w, h: Math.max(box.h, mostH) };
  const widthPt = usableWidthPt(tall);
  const floor = smallestScale(whole, floorPt);
  const scale = fittingScale(whole, widthPt, usableHeightPt(tall), floor);
  if (scale !== undefined) {
    const size = halfPointsDown(sizePt * scale);
    const needed = (lineCount(text + mark, size, widthPt) * lineHeightPt(size, 1)) / PT + 2 * INSET_Y;
    return { text, sizePt: size, h: Math.min(tall.h, Math.ceil(needed * 100) / 100), grown: true, rest: "" };
  }
  const size = sizePt * floor;
  const lines = Math.max(1, Math.floor(usableHeightPt(tall) / lineHeightPt(size, 1) + 1e-9) - (mark ? 1 : 0));
  const end = headEnd(text, size, widthPt, lines);
  return { text: text.slice(0, end), sizePt: halfPointsDown(size), h: tall.h, grown: true, rest: text.slice(end) };
}

/** Where the longest start of the text that fits in `lines` lines `widthPt` wide at `sizePt` ends: between words where it can. */
export const headEnd = (text: string, sizePt: number, widthPt: number, lines: number) => pieceEnd(text, graphemeEnds(text), 0, lines, sizePt, widthPt);

/**
 * A title over as many slides as it takes: in its own box, as it always was,
 * while it fits there; else in the taller box, at the largest size down to the
 * smallest at which it fits, and failing that over further slides at the
 * smallest size. Every character is on one of the slides.
 */
export function titleOverSlides(text: string, sizePt: number, box: Box, tall: Box): { texts: string[]; sizePt: number; grown: boolean } {
  const title = [{ text, sizePt, lineSpacing: 1, indentPt: 0 }];
  const own = fitParagraphs(title, box);
  if (own.texts[0] === text) return { texts: [text], sizePt: Math.round(sizePt * own.scale * 2) / 2, grown: false };
  const { scale, slides } = slidePieces(title, tall);
  return { texts: slides.map((pieces) => pieces.map(({ start, end }) => text.slice(start, end)).join("")), sizePt: halfPointsDown(sizePt * scale), grown: true };
}

/** Where one slide shows a paragraph, or the part of it from `start` to `end` (offsets into its text). */
export interface SlidePiece {
  paragraph: number;
  start: number;
  end: number;
}

export interface SlidePieces {
  /** The factor every size is multiplied by, on every slide of the step alike. */
  scale: number;
  /** For each slide, its pieces in order; every character of every paragraph is on one of them. */
  slides: SlidePiece[][];
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
/** Characters that join the one before them into one grapheme, or a CR its LF. */
const JOINS = /[\p{M}\r\u200C\u200D\uFE00-\uFE0F\u1100-\u11FF\uA960-\uA97F\uD7B0-\uD7FF\u{1F1E6}-\u{1F1FF}\u{1F3FB}-\u{1F3FF}\u{E0020}-\u{E007F}\u{E0100}-\u{E01EF}]/u;

/** The offsets in the text at which a slide may end: after each whole grapheme. */
function graphemeEnds(text: string): number[] {
  const ends: number[] = [];
  // Where nothing joins, each character is a grapheme of its own; the segmenter is far slower.
  if (!JOINS.test(text)) {
    for (let at = 0; at < text.length; ) {
      const code = text.charCodeAt(at);
      at += code >= 0xd800 && code <= 0xdbff && at + 1 < text.length ? 2 : 1;
      ends.push(at);
    }
    return ends;
  }
  for (const { index, segment } of graphemes.segment(text)) ends.push(index + segment.length);
  return ends;
}

/** Whether a line may break before offset `at`: after a space, or beside East Asian text. */
function breaksBefore(text: string, at: number): boolean {
  const before = String.fromCodePoint(text.codePointAt(at - 1) ?? 32);
  const low = text.charCodeAt(at - 1);
  const previous = low >= 0xdc00 && low <= 0xdfff && at >= 2 ? String.fromCodePoint(text.codePointAt(at - 2)!) : before;
  const after = String.fromCodePoint(text.codePointAt(at) ?? 32);
  return NARROW_SPACE.test(previous) || previous === ZERO_WIDTH_BREAK || charEm(previous) === 1 || charEm(after) === 1;
}

/** No line holds more graphemes than this, all of them as narrow as a space. */
const longestLine = (sizePt: number, widthPt: number) => Math.ceil(widthPt / (sizePt * charEm(" "))) + 1;

/**
 * The end of the longest part of the text from `start` that fits in `lines`
 * lines: at a place where a line may break when there is one, else (in a
 * word longer than the room) after the last grapheme that fits. At least one
 * grapheme goes, so a slide always takes some of the text.
 */
function pieceEnd(text: string, ends: readonly number[], start: number, lines: number, sizePt: number, widthPt: number): number {
  let [low, high] = [0, ends.length - 1];
  // The first grapheme from `start` on, by halving.
  while (low < high) {
    const mid = (low + high) >> 1;
    if (ends[mid] > start) high = mid;
    else low = mid + 1;
  }
  high = ends.length - 1;
  const fits = (i: number) => lineCount(text.slice(start, ends[i]), sizePt, widthPt) <= lines;
  if (!fits(low)) return ends[low];
  // Galloping first: a slide takes a small part of a long text, and each probe reads the part it probes.
  for (let step = 1; low + step <= high; step *= 2) {
    if (!fits(low + step)) {
      high = low + step - 1;
      break;
    }
    low += step;
  }
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (fits(mid)) low = mid;
    else high = mid - 1;
  }
  const end = ends[low];
  if (end === text.length || breaksBefore(text, end)) return end;
  let wordStart = low;
  while (wordStart >= 0 && ends[wordStart] > start && !breaksBefore(text, ends[wordStart])) wordStart--;
  if (wordStart < 0 || ends[wordStart] <= start) return end;
  // A word longer than a line breaks where the room ends, as it would between lines; a shorter one moves on whole.
  const longest = longestLine(sizePt, widthPt);
  let wordEnd = low;
  while (wordEnd < ends.length - 1 && wordEnd - wordStart <= longest && !breaksBefore(text, ends[wordEnd])) wordEnd++;
  return lineCount(text.slice(ends[wordStart], ends[wordEnd]).trimEnd(), sizePt, widthPt) > 1 ? end : ends[wordStart];
}

/**
 * Where a step's paragraphs go on its slides: on one slide at the largest
 * scale, down to `smallest`, at which they all fit the box; failing that, at
 * `smallest`, in order over as many slides as they need, a paragraph that
 * does not fit the rest of a slide split between its lines and continued on
 * the next. No text is left out. A heading marked to keep with the paragraph
 * after it moves to the next slide rather than end one alone; an empty
 * paragraph (a gap) that would open a slide is left out.
 */
export function slidePieces(paragraphs: readonly FitParagraph[], box: Box, smallest = smallestScale(paragraphs)): SlidePieces {
  const widthPt = usableWidthPt(box);
  const heightPt = usableHeightPt(box);
  if (paragraphs.length === 0) return { scale: 1, slides: [] };
  const scale = fittingScale(paragraphs, widthPt, heightPt, smallest);
  if (scale !== undefined) return { scale, slides: [paragraphs.map((p, paragraph) => ({ paragraph, start: 0, end: p.text.length }))] };

  const slides: SlidePiece[][] = [[]];
  let room = heightPt;
  const current = () => slides[slides.length - 1];
  const nextSlide = () => {
    slides.push([]);
    room = heightPt;
  };
  const linesOf = (p: FitParagraph, text: string) => (text === "" ? 1 : lineCount(text, p.sizePt * smallest, widthPt - p.indentPt));
  const lineHeightOf = (p: FitParagraph) => p.sizePt * smallest * LINE_EM * p.lineSpacing;
  paragraphs.forEach((p, paragraph) => {
    if (p.text === "" && current().length === 0 && slides.length > 1) return;
    const lineHeight = lineHeightOf(p);
    const width = widthPt - p.indentPt;
    const size = p.sizePt * smallest;
    const next = paragraphs[paragraph + 1];
    if (p.keepWithNext && next && current().length > 0) {
      const needed = linesOf(p, p.text) * lineHeight + (p.spaceAfterPt ?? 0) + lineHeightOf(next);
      if (needed > room) nextSlide();
    }
    let ends: number[] | undefined;
    let start = 0;
    for (;;) {
      let fitting = Math.floor(room / lineHeight + 1e-9);
      if (fitting <= 0 && current().length > 0) {
        // A gap that ends a slide has done its work there.
        if (p.text === "") return;
        nextSlide();
        continue;
      }
      // On a slide of its own a line taller than the box still goes, one line a slide.
      fitting = Math.max(fitting, 1);
      // Only a rest that could fit is measured whole: a long text is measured a slide's worth at a time.
      if (p.text.length - start <= 2 * fitting * longestLine(size, width)) {
        const lines = linesOf(p, p.text.slice(start));
        if (lines <= fitting) {
          current().push({ paragraph, start, end: p.text.length });
          room -= lines * lineHeight + (p.spaceAfterPt ?? 0);
          return;
        }
      }
      ends ??= graphemeEnds(p.text);
      const end = pieceEnd(p.text, ends, start, fitting, size, width);
      current().push({ paragraph, start, end });
      if (end === p.text.length) {
        room -= linesOf(p, p.text.slice(start)) * lineHeight + (p.spaceAfterPt ?? 0);
        return;
      }
      start = end;
      nextSlide();
    }
  });
  if (current().length === 0) slides.pop();
  return { scale: smallest, slides };
}

/** A run of a text box as the slide writer takes it: a run with `breakLine` ends its paragraph, one with `softBreakBefore` starts a new line in it. */
export interface SlideRun {
  text?: string;
  options?: { fontSize?: number; breakLine?: boolean; softBreakBefore?: boolean; bullet?: unknown; lineSpacingMultiple?: number };
}

/** The bullet of a paragraph continued from the slide before: none to see, the same indent. */
const CONTINUED_BULLET = { characterCode: "00A0" };

/**
 * The runs of a step's text box, slide by slide, with the sizes that keep
 * them inside the box (`slidePieces`). A paragraph continued from the slide
 * before keeps its indent but shows no second bullet.
 */
export function slideRuns<R extends SlideRun>(runs: readonly R[], box: Box, defaultSizePt: number): R[][] {
  const paragraphs: R[][] = [[]];
  for (const run of runs) {
    paragraphs[paragraphs.length - 1].push(run);
    if (run.options?.breakLine) paragraphs.push([]);
  }
  if (paragraphs[paragraphs.length - 1].length === 0) paragraphs.pop();
  // Where each run starts in its paragraph's text, a line break before it counted as one character.
  const starts = paragraphs.map((members) => {
    let at = 0;
    return members.map((run, n) => {
      if (n > 0 && run.options?.softBreakBefore) at += 1;
      const start = at;
      at += (run.text ?? "").length;
      return start;
    });
  });
  const bulleted = (members: R[]) => members.some((r) => r.options?.bullet);
  const measured: FitParagraph[] = paragraphs.map((members, i) => ({
    text: members.map((r, n) => (n > 0 && r.options?.softBreakBefore ? "\n" : "") + (r.text ?? "")).join(""),
    sizePt: Math.max(...members.map((r) => r.options?.fontSize ?? defaultSizePt)),
    lineSpacing: Math.max(...members.map((r) => r.options?.lineSpacingMultiple ?? 1)),
    indentPt: bulleted(members) ? BULLET_INDENT_PT : 0,
    // A section's label stays with its first item.
    keepWithNext: !bulleted(members) && paragraphs[i + 1] !== undefined && bulleted(paragraphs[i + 1]),
  }));
  const { scale, slides } = slidePieces(measured, box);
  const sized = (run: R, part: SlideRun): R =>
    ({
      ...run,
      ...part,
      options: { ...run.options, ...part.options, fontSize: Math.round((run.options?.fontSize ?? defaultSizePt) * scale * 10) / 10 },
    }) as R;
  if (slides.length === 1 && scale === 1) return [[...runs]];
  return slides.map((pieces) =>
    pieces.flatMap(({ paragraph, start, end }) => {
      const members = paragraphs[paragraph];
      const length = measured[paragraph].text.length;
      if (start === 0 && end === length) return members.map((run) => sized(run, {}));
      const shown = members.flatMap((run, n) => {
        const from = starts[paragraph][n];
        const to = from + (run.text ?? "").length;
        const last = n === members.length - 1;
        if (to <= start || from >= end) return last && end === length ? [sized(run, { text: "" })] : [];
        const options: SlideRun["options"] = {};
        // A line break at the very start of the piece is where the slide before ended.
        if (from <= start) options.softBreakBefore = false;
        if (start > 0 && run.options?.bullet) options.bullet = CONTINUED_BULLET;
        return [sized(run, { text: (run.text ?? "").slice(Math.max(0, start - from), end - from), options })];
      });
      // An empty run that ends no paragraph makes PowerPoint repair the file (upstream #913).
      const kept = shown.filter((run, n) => run.text !== "" || n === shown.length - 1);
      if (kept.length > 0 && end < length) kept[kept.length - 1] = { ...kept[kept.length - 1], options: { ...kept[kept.length - 1].options, breakLine: true } };
      return kept;
    }),
  );
}
