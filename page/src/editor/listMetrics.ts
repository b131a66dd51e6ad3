import { DEFAULT_ROW_PITCH, pitchOf, rowsHeight } from "./stepSegments";

/*
 * What the list has measured of its own boxes, so the blank boxes that stand
 * in for rows and chapters out of view take the height they would have
 * drawn: the scroll bar then neither jumps nor drifts as the drawn part
 * moves along.
 */

// Rows are all of one height; the first segment drawn tells it.
let rowPitch = DEFAULT_ROW_PITCH;
let rowPitchMeasured = false;

/** A step row's height plus the gap below it, in px. */
export function measuredRowPitch(): number {
  return rowPitch;
}

/** Takes the row pitch from a drawn segment, its rows its children, the first time one tells it (later ones are not read). */
export function noteSegment(segment: HTMLElement): void {
  if (rowPitchMeasured) return;
  const pitch = pitchOf(segment.offsetHeight, segment.childElementCount);
  if (pitch === null) return;
  rowPitch = pitch;
  rowPitchMeasured = true;
}

/** A chapter's header, the add-step button and the gaps around its steps, in px, until a drawn chapter tells it. */
export const DEFAULT_CHAPTER_CHROME = 82;

interface ChapterBox {
  height: number;
  steps: number;
  expanded: boolean;
}

// The height of each chapter as it last stood on the page, with the steps it then held.
const chapterBoxes = new Map<string, ChapterBox>();
let chapterChrome = DEFAULT_CHAPTER_CHROME;

/** Keeps the height of a chapter seen on the page with `steps` steps, for its blank box once it is out of view. */
export function noteChapter(id: string, height: number, steps: number, expanded: boolean): void {
  if (!(height > 0)) return;
  chapterBoxes.set(id, { height, steps, expanded });
  if (expanded) chapterChrome = Math.max(0, height - rowsHeight(steps, rowPitch));
}

/**
 * The height of the blank box for a chapter of `steps` steps: as it last
 * stood, give or take the rows added or taken away since (a collapsed one
 * keeps its height), or else as a chapter of that many rows is drawn.
 */
export function chapterHeight(id: string, steps: number): number {
  const seen = chapterBoxes.get(id);
  if (!seen) return chapterChrome + rowsHeight(steps, rowPitch);
  if (!seen.expanded) return seen.height;
  return seen.height + rowsHeight(steps, rowPitch) - rowsHeight(seen.steps, rowPitch);
}
