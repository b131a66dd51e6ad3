/*
 * A step's actions and notes are edited as one text, one item per line.
 * Blank lines (empty or white space only) are dropped; every other line is an
 * item exactly as typed, its own spaces included.
 */

export function listToText(items: readonly string[]): string {
  return items.join("\n");
}

export function textToList(text: string): string[] {
  return text.split("\n").filter((line) => line.trim() !== "");
}

export function sameList(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((item, index) => item === b[index]);
}
