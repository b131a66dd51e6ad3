/** The most bytes a file name may take on the file systems the app writes to. */
export const MAX_FILE_NAME_BYTES = 255;

const utf8 = new TextEncoder();

function byteLength(text: string): number {
  return utf8.encode(text).length;
}

/** The text's user-perceived characters, or its code points where the engine cannot tell them. */
function characters(text: string): string[] {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    return Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text), (s) => s.segment);
  }
  return Array.from(text);
}

/** What a title's separators and control characters become in a file name. */
const FILE_NAME_STAND_IN = "_";

/** The stem proposed when a title leaves nothing a name can show. */
const FALLBACK_FILE_STEM = "document";

// Folder separators of either system, and every control character (NUL included).
const NOT_IN_A_NAME = /[/\\\p{Cc}]/gu;
// A title of nothing but separators, controls, dots and spaces names nothing.
const NOTHING_TO_NAME = /^[/\\\p{Cc}.\s]*$/u;

/**
 * A title as one file name's stem: a separator or control character (a title
 * can come from the AI or an imported archive) would steer the save dialog
 * into a folder or give a name no file can have. Leading dots would hide the
 * file, and spaces at the ends are the title's margins, not its name.
 */
function nameStem(title: string): string {
  if (NOTHING_TO_NAME.test(title)) return FALLBACK_FILE_STEM;
  return title.trim().replace(/^\.+/, "").trimStart().replace(NOT_IN_A_NAME, FILE_NAME_STAND_IN);
}

/**
 * The file name a save dialog proposes for a manual titled `title`, with
 * `extension` (without its dot): one plain name, never a path, whose stem is
 * cut, between two characters and never inside one, so that the whole name
 * fits in `MAX_FILE_NAME_BYTES` bytes of UTF-8.
 */
export function suggestedFileName(title: string, extension: string): string {
  const stem = nameStem(title);
  const suffix = `.${extension}`;
  const whole = stem + suffix;
  if (byteLength(whole) <= MAX_FILE_NAME_BYTES) return whole;
  let room = MAX_FILE_NAME_BYTES - byteLength(suffix);
  let kept = "";
  for (const character of characters(stem)) {
    const size = byteLength(character);
    if (size > room) break;
    kept += character;
    room -= size;
  }
  return kept + suffix;
}
