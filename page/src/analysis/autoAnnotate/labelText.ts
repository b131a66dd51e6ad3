import { canvasFont } from "@/model/textFont";

// Measuring and wrapping the caption that automatic annotation writes next
// to the target. It is measured in the very font the step image renderer
// draws it with, so the box placed here is the box drawn there.

export const DEFAULT_LABEL_FONT_SIZE = 16;
export const LABEL_LINE_HEIGHT = 1.2;
export const LABEL_MAX_WIDTH_RATIO = 0.4;

/** Width in pixels of a text at one font size and family. */
export type TextMeasurer = (text: string) => number;

/** Characters that may hang past the wrap width rather than start a line. */
export const CLOSING_PUNCTUATION: ReadonlySet<string> = new Set([
  "。", "、", "）", ")", "」", "』", "】", "！", "？", "!", "?", ".", ",",
]);

const WHITE_SPACE = /^[\t\v\f\r \u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]$/;
const isWhiteSpace = (token: string) => WHITE_SPACE.test(token);

/** A rough width when nothing can measure: 0.6 of the font size per UTF-16 code unit. */
export function estimateTextWidth(text: string, fontSize: number = DEFAULT_LABEL_FONT_SIZE): number {
  return text.length * fontSize * 0.6;
}

/** The measured width while it is believable, else the estimate. */
export function measureWithFallback(measure: TextMeasurer, fontSize: number): TextMeasurer {
  return (text) => {
    const width = measure(text);
    return Number.isFinite(width) && (width > 0 || text === "") ? width : estimateTextWidth(text, fontSize);
  };
}

/** Measures on a drawing surface of its own; the estimate where there is none to be had. */
export function createTextMeasurer(fontSize: number, fontFamily: string): TextMeasurer {
  const estimate = (text: string) => estimateTextWidth(text, fontSize);
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = typeof document === "undefined" ? null : document.createElement("canvas").getContext("2d");
    if (context) context.font = canvasFont(fontSize, fontFamily);
  } catch {
    context = null;
  }
  if (!context) return estimate;
  const surface = context;
  return (text) => {
    const width = surface.measureText(text).width;
    return width > 0 || text === "" ? width : estimate(text);
  };
}

/** A line feed, a run of ASCII letters and digits, or any other single code point. */
function tokens(text: string): string[] {
  return text.match(/\n|[A-Za-z0-9]+|[\s\S]/gu) ?? [];
}

/** Pieces of a token too wide for a line: as many characters as fit, at least one each. */
function breakToken(token: string, limit: number, measure: TextMeasurer): string[] {
  const pieces: string[] = [];
  let piece = "";
  for (const char of token) {
    if (piece !== "" && measure(piece + char) > limit) {
      pieces.push(piece);
      piece = "";
    }
    piece += char;
  }
  if (piece !== "") pieces.push(piece);
  return pieces;
}

/**
 * The text with line feeds put in so each line fits `limit`. Latin words
 * stay whole unless one alone is too wide; closing punctuation may hang up
 * to half a limit past it rather than open the next line.
 */
export function wrapLabelText(text: string, limit: number, measurer: TextMeasurer): string {
  const measure = measureWithFallback(measurer, DEFAULT_LABEL_FONT_SIZE);
  const lines: string[] = [];
  let line = "";
  for (const token of tokens(text)) {
    if (token === "\n") {
      lines.push(line);
      line = "";
    } else if (line === "" && isWhiteSpace(token)) {
      continue;
    } else if (measure(line + token) <= limit) {
      line += token;
    } else if (CLOSING_PUNCTUATION.has(token) && measure(line + token) <= 1.5 * limit) {
      line += token;
    } else if (line !== "" && measure(token) <= limit) {
      lines.push(line);
      line = isWhiteSpace(token) ? "" : token;
    } else {
      if (line !== "") lines.push(line);
      line = "";
      if (isWhiteSpace(token)) continue;
      const pieces = breakToken(token, limit, measure);
      lines.push(...pieces.slice(0, -1));
      line = pieces.at(-1) ?? "";
    }
  }
  if (line !== "") lines.push(line);
  return lines.join("\n");
}

const ELLIPSIS = "…";

/** How many caption lines fit between the image's top and bottom margins; never less than one. */
export function maxLabelLines(imageHeight: number, fontSize: number, margin: number): number {
  const lineHeight = fontSize * LABEL_LINE_HEIGHT;
  const room = Math.floor((imageHeight - 2 * margin) / lineHeight);
  return Number.isFinite(room) && room > 1 ? room : 1;
}

/**
 * A wrapped caption cut to at most `maxLines` lines: a longer one keeps its
 * first lines and ends in "…", the last line shortened until the ellipsis
 * fits the width limit. A caption that fits comes back as it was.
 */
export function capLabelLines(wrapped: string, maxLines: number, limit: number, measurer: TextMeasurer, cut = false): string {
  const lines = wrapped.split("\n");
  if (lines.length <= maxLines && !cut) return wrapped;
  const measure = measureWithFallback(measurer, DEFAULT_LABEL_FONT_SIZE);
  const kept = lines.slice(0, Math.max(1, maxLines));
  let last = Array.from(kept.pop() ?? "");
  while (last.length > 0 && measure(last.join("") + ELLIPSIS) > limit) last.pop();
  kept.push(last.join("").trimEnd() + ELLIPSIS);
  return kept.join("\n");
}

/**
 * The caption wrapped to `limit` and capped to `maxLines`. No line holds more
 * characters than it has pixels of width, so the text past lines x width
 * can never show and is not wrapped at all: an action of any length costs
 * no more than one that fills the picture.
 */
export function fitLabelText(text: string, limit: number, maxLines: number, measurer: TextMeasurer): string {
  const budget = Math.max(1, maxLines) * Math.max(1, Math.ceil(limit));
  const points = Array.from(text.length > 2 * budget ? text.slice(0, 2 * budget) : text);
  const cut = points.length > budget;
  const wrapped = wrapLabelText(cut ? points.slice(0, budget).join("") : text, limit, measurer);
  return capLabelLines(wrapped, maxLines, limit, measurer, cut);
}
