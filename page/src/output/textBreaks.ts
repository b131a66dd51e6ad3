import { charEm, WIDEST_OTHER_EM } from "./textMeasure";
import { graphemeEnds, textLines } from "./textUnits";

export { textLines } from "./textUnits";

/** Zero-width space: a place where a line may break that draws nothing and that text extraction drops. */
export const BREAK_OPPORTUNITY = "\u200B";

/** The longest run of characters without a place to break that the PDF layout is handed. */
export const LONGEST_UNBROKEN_RUN = 32;

// Whitespace where a line may break (not a no-break space), or an existing zero-width space.
const ENDS_RUN = /[^\S\u00A0\u2007\u202F]|\u200B/u;
const HAS_LONG_RUN = new RegExp(`[^\\s\\u200B]{${LONGEST_UNBROKEN_RUN + 1}}|[\\u00A0\\u2007\\u202F]`, "u");

/**
 * The text with its line breaks as line feeds and a zero-width break
 * opportunity in every run of more than `LONGEST_UNBROKEN_RUN` characters,
 * or wider than `lineEm` ems, without one. The PDF library measures a word
 * that does not fit its line again for every character it takes off, so a
 * long URL or a pasted token costs time and memory with the square of its
 * length; cut into short runs it is laid out in one pass, and it still wraps
 * where it meets the margin and copies out unchanged. A run no wider than
 * the line is never cut by the library itself, which would cut between any
 * two characters, an accent from its letter among them: every opportunity
 * here falls between graphemes.
 */
export function breakableText(written: string, lineEm = Infinity): string {
  // The PDF library breaks a line at a line feed; the other kinds it treats each its own way.
  const text = textLines(written).join("\n");
  const widthBinds = lineEm < LONGEST_UNBROKEN_RUN * WIDEST_OTHER_EM;
  if (!widthBinds && !HAS_LONG_RUN.test(text)) return text;
  const parts: string[] = [];
  let [run, runEm, start] = [0, 0, 0];
  for (const end of graphemeEnds(text)) {
    const grapheme = text.slice(start, end);
    start = end;
    if (ENDS_RUN.test(grapheme)) {
      [run, runEm] = [0, 0];
      parts.push(grapheme);
      continue;
    }
    let em = 0;
    for (const char of grapheme) em += charEm(char);
    if (run > 0 && (run + grapheme.length > LONGEST_UNBROKEN_RUN || runEm + em > lineEm)) {
      parts.push(BREAK_OPPORTUNITY);
      [run, runEm] = [0, 0];
    }
    run += grapheme.length;
    runEm += em;
    parts.push(grapheme);
  }
  return parts.join("");
}

/** No glyph is narrower than this, in ems, nor is any line lower than one em. */
const NARROWEST_GLYPH_EM = 0.15;

/**
 * The start of the text that can show in a band of the given size: a header
 * or footer is drawn inside its margin on every page, and what does not fit
 * there is never seen, however long the text is. The count is generous: the
 * band could not hold more even in its narrowest glyphs.
 */
export function textFittingBand(text: string, widthPt: number, heightPt: number, fontSizePt: number): string {
  const lines = Math.max(1, Math.ceil(heightPt / fontSizePt));
  const perLine = Math.max(1, Math.ceil(widthPt / (fontSizePt * NARROWEST_GLYPH_EM)));
  let end = lines * perLine;
  if (text.length <= end) return text;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1; // keep a surrogate pair whole
  return text.slice(0, end);
}
