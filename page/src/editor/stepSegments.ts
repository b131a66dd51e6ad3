/*
 * A chapter's step rows are drawn a segment at a time: segments near the
 * view hold their rows, the others a blank box of the same height. A manual
 * of hundreds of steps then keeps a few dozen rows on the page, so an edit
 * or a move lays out, and the drag library visits, only those.
 */

/** Rows per segment: about a screen of them, so the segments near the view hold two or three screens. */
export const SEGMENT_ROWS = 20;

/** Space between two rows of the list, in px (the list's gap-1). */
export const ROW_GAP = 4;

/** A row's height plus the gap below it, in px, until a drawn segment tells the real one. */
export const DEFAULT_ROW_PITCH = 58;

export interface Segment {
  /** Index in the chapter of the segment's first step. */
  from: number;
  ids: string[];
}

/** The step ids cut into segments of `size`, in order. */
export function segmentsOf(ids: readonly string[], size = SEGMENT_ROWS): Segment[] {
  const segments: Segment[] = [];
  for (let from = 0; from < ids.length; from += size) segments.push({ from, ids: ids.slice(from, from + size) });
  return segments;
}

/** The height of `count` rows one below the other, as a blank box stands in for them. */
export function rowsHeight(count: number, pitch: number): number {
  return count > 0 ? count * pitch - ROW_GAP : 0;
}

/** The row pitch a drawn segment of `count` rows and `height` px shows, or null when it tells nothing. */
export function pitchOf(height: number, count: number): number | null {
  if (count <= 0 || !(height > 0)) return null;
  return (height + ROW_GAP) / count;
}
