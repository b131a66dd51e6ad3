/**
 * The size of a header's or a footer's text in the page-based documents.
 * A band is drawn on every page, so a long one would leave the steps no room:
 * it may take at most a share of the page, as a slide's bands do, and past
 * that its text gets smaller rather than losing any of its tokens.
 */

/** The most of a page's height a header or a footer takes: the text area between them keeps at least half the page. */
export const MOST_BAND_SHARE = 0.25;
/** The least size a PDF's header or footer is given, for a text too long for its band even at a point: still there to be found and copied out. */
export const LEAST_PDF_BAND_PT = 0.1;
/** Sizes are tried in half points, the unit a Word document keeps them in. */
const SIZE_STEP_PT = 0.5;

export interface BandRoom {
  /** The size the template gives the text. */
  sizePt: number;
  /** The smallest size that is still readable: the text shrinks this far before its band grows. */
  readablePt: number;
  /** The band's own height, the page's margin. */
  bandPt: number;
  /** The tallest the band may grow. */
  mostPt: number;
  /** The least size the format holds: the text goes this far before any of it would be lost. */
  leastPt: number;
}

/** The size a band's text goes down to where the readable size leaves it taller than the band may grow; smaller only where even this leaves it so. */
const SMALL_BAND_PT = 1;

/**
 * The size the text prints in, given the height its band takes at a size:
 * its own while that fits the band; else smaller, down to the readable
 * size; where the band must grow even so, as large as fits within the
 * most it may take, down to a point, and for a text too long even for that
 * down to the least size the format holds.
 */
export function bandTextSize(heightAt: (sizePt: number) => number, room: BandRoom): number {
  const shrunk = (from: number, floor: number, heightPt: number) => {
    let size = from;
    while (heightAt(size) > heightPt && size > floor) size = Math.max(floor, size - SIZE_STEP_PT);
    return size;
  };
  const readable = shrunk(room.sizePt, Math.min(room.sizePt, room.readablePt), room.bandPt);
  if (heightAt(readable) <= room.mostPt) return readable;
  const small = shrunk(readable, Math.min(readable, SMALL_BAND_PT), room.mostPt);
  if (heightAt(small) <= room.mostPt) return small;
  return shrunk(small, Math.min(small, room.leastPt), room.mostPt);
}
