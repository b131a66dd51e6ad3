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

/**
 * The file name a save dialog proposes for `stem` with `extension` (without
 * its dot): the stem cut, between two characters and never inside one, so
 * that the whole name fits in `MAX_FILE_NAME_BYTES` bytes of UTF-8. A name
 * that fits is left as it is.
 */
export function suggestedFileName(stem: string, extension: string): string {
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
