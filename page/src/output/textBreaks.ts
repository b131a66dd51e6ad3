/** Zero-width space: a place where a line may break that draws nothing and that text extraction drops. */
export const BREAK_OPPORTUNITY = "\u200B";

// Every way a pasted or typed text may end a line: CR LF, LF, CR, next line,
// and the line and paragraph separators.
const LINE_BREAK = /\r\n|[\n\r\u0085\u2028\u2029]/;

/**
 * The lines of a text. Each line break, of whatever kind, is one break within
 * its paragraph or bullet in every format: each composer writes its own break
 * between these lines (a line feed for the PDF layout, a break element in the
 * Word and PowerPoint packages).
 */
export function textLines(text: string): string[] {
  return text.split(LINE_BREAK);
}

/** The longest run of characters without a place to break that the PDF layout is handed. */
export const LONGEST_UNBROKEN_RUN = 32;

// Whitespace, an existing zero-width space, or a mark that belongs to the character before it.
const ENDS_RUN = /[\s\u200B]/u;
const CLINGS = /[\p{M}\u200C\u200D\uFE00-\uFE0F]/u;
const HAS_LONG_RUN = new RegExp(`[^\\s\\u200B]{${LONGEST_UNBROKEN_RUN + 1}}`, "u");

/**
 * The text with its line breaks as line feeds and a zero-width break
 * opportunity in every run of more than `LONGEST_UNBROKEN_RUN` characters
 * without one. The PDF library measures a word that does not fit its line
 * again for every character it takes off, so a long URL or a pasted token
 * costs time and memory with the square of its length; cut into short runs
 * it is laid out in one pass, and it still wraps where it meets the margin
 * and copies out unchanged.
 */
export function breakableText(written: string): string {
  // The PDF library breaks a line at a line feed; the other kinds it treats each its own way.
  const text = textLines(written).join("\n");
  if (!HAS_LONG_RUN.test(text)) return text;
  const parts: string[] = [];
  let run = 0;
  for (const char of text) {
    if (ENDS_RUN.test(char)) run = 0;
    else if (run >= LONGEST_UNBROKEN_RUN && !CLINGS.test(char)) {
      parts.push(BREAK_OPPORTUNITY);
      run = 1;
    } else run += 1;
    parts.push(char);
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
