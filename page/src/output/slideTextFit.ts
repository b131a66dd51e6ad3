// The text sizes that keep a slide's texts inside their boxes. The slide
// library only marks a box to shrink its text, which PowerPoint applies once
// the text is edited and other readers in their own ways; so the size is
// worked out here, from the text and the box, by the documents' one generous
// measure of the glyphs' widths and the lines' heights. The same measure lays
// out a step's texts over further slides where even the smallest size leaves
// them too long for one.
import { fillLines, lineCount, lineHeightPt, measureText, type MeasuredText } from "./textMeasure";
import { graphemeEnds } from "./textUnits";

export { lineHeightPt } from "./textMeasure";

/** Points per inch. */
const PT = 72;
/** The writer's inner margins of a text box, in inches: left and right, top and bottom. */
const INSET_X = 0.1;
const INSET_Y = 0.05;
/** The indent the writer gives a bulleted paragraph, in points. */
export const BULLET_INDENT_PT = 27;
/** No text is made smaller than this: a title that does not fit even so grows its box and goes on elsewhere, a step's texts go on over further slides. */
export const SMALLEST_PT = 6;
/** The least size a slide can be given at all, for a header or footer that must hold a text longer than its band at any readable size. */
export const LEAST_PT = 1;
const ELLIPSIS = "…";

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

/** A paragraph with its text measured once, for the many sizes a fit tries. */
interface Measured extends FitParagraph {
  measured: MeasuredText;
}

const measuredParagraphs = (paragraphs: readonly FitParagraph[]): Measured[] => paragraphs.map((p) => ({ ...p, measured: measureText(p.text) }));

/** The lines of the paragraph from offset `start` to its end at `sizePt` in `widthPt`; an empty one takes a line. */
const linesFrom = (p: Measured, start: number, sizePt: number, widthPt: number) => fillLines(p.measured, start, widthPt - p.indentPt, sizePt).lines;

const heightOf = (paragraphs: readonly Measured[], scale: number, widthPt: number) =>
  paragraphs.reduce((sum, p) => {
    const size = p.sizePt * scale;
    return sum + linesFrom(p, 0, size, widthPt) * lineHeightPt(size, p.lineSpacing) + (p.spaceAfterPt ?? 0);
  }, 0);

/** The start of the text that fits in `lines` lines, cut after a whole grapheme and ended with an ellipsis. */
function cutToLines(text: string, lines: number, sizePt: number, widthPt: number): string {
  const ends = graphemeEnds(text);
  let end = fillLines(measureText(text), 0, widthPt, sizePt, lines).end;
  // The ellipsis takes room of its own: graphemes go until it fits on the last line.
  let g = ends.indexOf(end) + 1;
  while (end > 0 && lineCount(text.slice(0, end) + ELLIPSIS, widthPt, sizePt) > lines) end = --g > 0 ? ends[g - 1] : 0;
  return text.slice(0, end) + ELLIPSIS;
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
function fittingScale(paragraphs: readonly Measured[], widthPt: number, heightPt: number, smallest: number): number | undefined {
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
  const measured = measuredParagraphs(paragraphs);
  const oneLine = measured.length === 1 && linesFrom(measured[0], 0, measured[0].sizePt, widthPt) === 1;
  if (oneLine) return { scale: 1, texts };
  const smallest = smallestScale(paragraphs);
  const scale = fittingScale(measured, widthPt, heightPt, smallest);
  if (scale !== undefined) return { scale, texts };
  // Even the smallest size does not fit: the paragraphs keep their lines in order until the box is full.
  let room = heightPt;
  const cut = measured.map((p) => {
    const size = p.sizePt * smallest;
    const lineHeight = lineHeightPt(size, p.lineSpacing);
    const width = widthPt - p.indentPt;
    const lines = linesFrom(p, 0, size, widthPt);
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
  const scale = fittingScale(measuredParagraphs(whole), widthPt, usableHeightPt(tall), floor);
  if (scale !== undefined) {
    const size = halfPointsDown(sizePt * scale);
    const needed = (lineCount(text + mark, widthPt, size) * lineHeightPt(size, 1)) / PT + 2 * INSET_Y;
    return { text, sizePt: size, h: Math.min(tall.h, Math.ceil(needed * 100) / 100), grown: true, rest: "" };
  }
  const size = sizePt * floor;
  const lines = Math.max(1, Math.floor(usableHeightPt(tall) / lineHeightPt(size, 1) + 1e-9) - (mark ? 1 : 0));
  const end = headEnd(text, size, widthPt, lines);
  return { text: text.slice(0, end), sizePt: halfPointsDown(size), h: tall.h, grown: true, rest: text.slice(end) };
}

/** Where the longest start of the text that fits in `lines` lines `widthPt` wide at `sizePt` ends: between words where it can, after a whole grapheme always. */
export const headEnd = (text: string, sizePt: number, widthPt: number, lines: number) => fillLines(measureText(text), 0, widthPt, sizePt, lines).end;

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
  const measured = measuredParagraphs(paragraphs);
  const scale = fittingScale(measured, widthPt, heightPt, smallest);
  if (scale !== undefined) return { scale, slides: [paragraphs.map((p, paragraph) => ({ paragraph, start: 0, end: p.text.length }))] };

  const slides: SlidePiece[][] = [[]];
  let room = heightPt;
  const current = () => slides[slides.length - 1];
  const nextSlide = () => {
    slides.push([]);
    room = heightPt;
  };
  const lineHeightOf = (p: FitParagraph) => lineHeightPt(p.sizePt * smallest, p.lineSpacing);
  measured.forEach((p, paragraph) => {
    if (p.text === "" && current().length === 0 && slides.length > 1) return;
    const lineHeight = lineHeightOf(p);
    const width = widthPt - p.indentPt;
    const size = p.sizePt * smallest;
    const next = paragraphs[paragraph + 1];
    if (p.keepWithNext && next && current().length > 0) {
      const needed = linesFrom(p, 0, size, widthPt) * lineHeight + (p.spaceAfterPt ?? 0) + lineHeightOf(next);
      if (needed > room) nextSlide();
    }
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
      // The lines from where the slide starts, as far as they fit: each slide reads only its own part of the text.
      const { lines, end } = fillLines(p.measured, start, width, size, fitting);
      current().push({ paragraph, start, end });
      if (end === p.text.length) {
        room -= lines * lineHeight + (p.spaceAfterPt ?? 0);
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
