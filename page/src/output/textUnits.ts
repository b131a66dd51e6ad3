// The two ways every composer cuts a text before it lays it out: into lines at
// whatever line end was typed or pasted, and into the characters as a reader
// sees them (a letter with its marks, an emoji with its modifiers), the only
// places a word may be broken. Measuring, fitting and the PDF's break
// opportunities all cut here, so that what is measured is what is drawn.

// Every way a pasted or typed text may end a line: CR LF, LF, CR, next line,
// and the line and paragraph separators.
const LINE_BREAK = /\r\n|[\n\r\u0085\u2028\u2029]/;
const HAS_LINE_BREAK = /[\n\r\u0085\u2028\u2029]/;

/**
 * The lines of a text. Each line break, of whatever kind, is one break within
 * its paragraph or bullet in every format: each composer writes its own break
 * between these lines (a line feed for the PDF layout, a break element in the
 * Word and PowerPoint packages).
 */
export function textLines(text: string): string[] {
  return text.split(LINE_BREAK);
}

/** Whether the text holds a line end of any kind. */
export const hasLineBreak = (text: string) => HAS_LINE_BREAK.test(text);

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
// Characters that may join the one before them into one grapheme: marks,
// joiners, variation selectors, conjoining jamo, regional indicators, emoji
// modifiers and tags.
const JOINER_CLASS =
  "\\p{M}\\u200C\\u200D\\uFE00-\\uFE0F\\u1100-\\u11FF\\uA960-\\uA97F\\uD7B0-\\uD7FF\\u{1F1E6}-\\u{1F1FF}\\u{1F3FB}-\\u{1F3FF}\\u{E0020}-\\u{E007F}\\u{E0100}-\\u{E01EF}";
/** A text without any of these, nor a CR LF, is one grapheme a character. */
const JOINS = new RegExp(`\\r\\n|[${JOINER_CLASS}]`, "u");
const JOINS_BEFORE = new RegExp(`^[${JOINER_CLASS}]`, "u");
// Characters that may join the one after them: a CR its LF, a joiner the
// emoji after it, a leading jamo the syllable after it, and the signs that
// stand before the number they mark.
const JOINS_AFTER = /[\r\u200D\u1100-\u115F\uA960-\uA97F\u0600-\u0605\u06DD\u070F\u0890\u0891\u08E2\u0D4E]/;
/** The length of text the segmenter is handed at once: it takes time with the square of what it is given. */
const SEGMENTED_AT_ONCE = 256;

/** Whether any characters of the text may form a grapheme together: none below U+0300 do but CR LF. */
function mayJoin(text: string): boolean {
  for (let at = 0; at < text.length; at++) {
    const code = text.charCodeAt(at);
    if (code >= 0x300) return JOINS.test(text);
    if (code === 0x0d && text.charCodeAt(at + 1) === 0x0a) return true;
  }
  return false;
}

/** Whether a grapheme certainly starts at `at`: no character there joins the one before, and none before joins it. */
function startsGrapheme(text: string, at: number): boolean {
  const code = text.charCodeAt(at);
  if (code >= 0xdc00 && code <= 0xdfff) return false;
  return !JOINS_AFTER.test(text[at - 1]) && !JOINS_BEFORE.test(String.fromCodePoint(text.codePointAt(at)!));
}

/**
 * The offset in the text after each grapheme, in order: the places where a
 * text may be cut without parting a mark or a joiner from its letter, or a
 * surrogate pair.
 */
export function graphemeEnds(text: string): Int32Array {
  // Where nothing joins, each character is a grapheme of its own; the segmenter is far slower.
  if (!mayJoin(text)) {
    const ends = new Int32Array(text.length);
    let count = 0;
    for (let at = 0; at < text.length; ) {
      const code = text.charCodeAt(at);
      at += code >= 0xd800 && code <= 0xdbff && at + 1 < text.length ? 2 : 1;
      ends[count++] = at;
    }
    return ends.slice(0, count);
  }
  const ends: number[] = [];
  for (let start = 0; start < text.length; ) {
    let end = Math.min(text.length, start + SEGMENTED_AT_ONCE);
    while (end < text.length && !startsGrapheme(text, end)) end++;
    for (const { index, segment } of graphemes.segment(text.slice(start, end))) ends.push(start + index + segment.length);
    start = end;
  }
  return Int32Array.from(ends);
}
