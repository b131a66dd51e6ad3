export const SWATCH_PRESETS = ["#FF0000", "#FF6600", "#FFCC00", "#00CC00", "#14B8A6", "#9933FF", "#000000", "#FFFFFF"];

/** The empty text stands for "no background". */
export const TEXT_BG_PRESETS = ["", "#FFFFFF", "#FFFF00", "#000000", "#FF0000", "#14B8A6"];

/**
 * Decides whether a check mark on this colour should be white. Only the
 * six-digit form is read; anything else (a 3-digit form) counts as light.
 */
export function isDarkColor(colour: string): boolean {
  const match = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(colour);
  if (!match) return false;
  const [red, green, blue] = match.slice(1, 4).map((pair) => parseInt(pair, 16));
  return (red * 299 + green * 587 + blue * 114) / 1000 < 140;
}

/** What the hex field keeps of a typed text: hex digits only, at most six. */
export function hexDigitsOf(text: string): string {
  return text.replace(/[^0-9a-f]/gi, "").slice(0, 6);
}

/** A colour to report for the kept digits, or null while they are not a complete 3- or 6-digit form. */
export function colourFromHexDigits(digits: string): string | null {
  return digits.length === 3 || digits.length === 6 ? `#${digits}` : null;
}
