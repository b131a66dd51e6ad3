import type { TemplateSettings } from "@/model/settings";
import type { ComposerInput } from "./composerInput";
import { printedSteps, stepImage } from "./composerInput";
import { getOutputLabels, printedLines } from "./outputRules";
import { documentLanguage, documentTitle } from "./documentProperties";
import { lineCount } from "./textMeasure";

// Word counts a document's pages itself when it opens it, but readers that
// show the page-count fields as stored (LibreOffice among them) need the
// counts written in. This estimate walks the text once: each paragraph takes
// as many lines as the documents' one measure lays it out in, each line the
// height of its font times the line spacing. Every step starts a page of its
// own, so an error stays within the step that makes it.

// The page and the cover's spacing are the document composer's own, kept here
// so that the estimate walks the page the composer writes.
export const A4_TWIPS = { width: 11906, height: 16838 };
/** The space above the cover's title when there is no logo to push it down. */
export const COVER_SPACER_TWIPS = 6000;

export function mmToTwips(mm: number): number {
  return Math.trunc((mm / 25.4) * 72 * 20);
}

const twipsToPt = (twips: number) => twips / 20;

const PAGE_HEIGHT_PT = 841.89;
const PAGE_WIDTH_PT = twipsToPt(A4_TWIPS.width);
const LIST_INDENT_PT = 36;
/**
 * The line height of a font at single spacing, as a multiple of its size.
 * East Asian characters are drawn, where the template's face is missing, in
 * that script's face, whose lines stand taller; a paragraph without any
 * keeps the Latin face's lines.
 */
const LINE_HEIGHT = 1.3;
const EAST_ASIAN_LINE_HEIGHT = 1.45;
const EAST_ASIAN = /[\u2e80-\uffff]/;
/**
 * The widths Word's faces and LibreOffice's stand-ins for them take of the
 * bundled faces' (which the measure gives at their widest): a count of
 * pages is best near the likely layout, not at its bound.
 */
const WORD_PAGE_SPREAD = 0.93;

/** Pages filled from the top, one block after another. */
class PageWalk {
  pages = 1;
  private y = 0;
  constructor(private readonly height: number) {}

  /** A paragraph of `lines` lines of `lineHeight`; it breaks across pages between lines. */
  lines(lines: number, lineHeight: number, after = 0) {
    const perPage = Math.max(1, Math.floor(this.height / lineHeight));
    const fitting = Math.floor((this.height - this.y) / lineHeight);
    if (lines <= fitting) {
      this.y += lines * lineHeight;
    } else {
      const rest = lines - Math.max(0, fitting);
      const more = Math.ceil(rest / perPage);
      this.pages += more;
      this.y = (rest - (more - 1) * perPage) * lineHeight;
    }
    this.y += after;
  }

  /** Something that cannot break, such as a picture: it moves to the next page when it does not fit. */
  block(height: number, after = 0) {
    if (this.y > 0 && this.y + height > this.height) {
      this.pages += 1;
      this.y = 0;
    }
    this.y += Math.min(height, this.height) + after;
  }

  newPage() {
    this.pages += 1;
    this.y = 0;
  }
}

export interface DocxPageCounts {
  cover: number;
  steps: number;
}

export interface DocxPageGeometry {
  marginTopTwips: number;
  marginBottomTwips: number;
  marginSideTwips: number;
  /** The space above the cover's logo, or above its title without a logo. */
  coverSpacePt: number;
  /** The drawn heights of the logo and of a step picture's box, and the cover title's size. */
  logoHeightPt: number;
  imageHeightPt: number;
  coverTitleSizePt: number;
}

/** How many pages the cover and the steps of a document take, as near as the measure tells. */
export function estimateDocxPages(
  input: ComposerInput,
  t: TemplateSettings,
  hasLogo: boolean,
  geometry: DocxPageGeometry,
): DocxPageCounts {
  const d = t.docx;
  const height = PAGE_HEIGHT_PT - twipsToPt(geometry.marginTopTwips) - twipsToPt(geometry.marginBottomTwips);
  const width = PAGE_WIDTH_PT - 2 * twipsToPt(geometry.marginSideTwips);
  const eastAsian = documentLanguage(input.outputLanguage).eastAsia !== undefined;
  const spacing = (text: string) => d.bodyLineHeight * (eastAsian && EAST_ASIAN.test(text) ? EAST_ASIAN_LINE_HEIGHT : LINE_HEIGHT);
  const paragraph = (walk: PageWalk, text: string, size: number, after: number, indent = 0) =>
    walk.lines(lineCount(text, Math.max(size, width - indent) / WORD_PAGE_SPREAD, size), size * spacing(text), after);

  let cover = 0;
  if (t.showCoverPage) {
    const walk = new PageWalk(height);
    walk.block(geometry.coverSpacePt + (hasLogo ? geometry.logoHeightPt : 0), hasLogo ? 10 : 0);
    paragraph(walk, documentTitle(input.title), geometry.coverTitleSizePt, 10);
    if (t.cover.showDate) paragraph(walk, "0000/00/00", d.coverDateFontSize, 0);
    cover = walk.pages;
  }

  const labels = getOutputLabels(input.outputLanguage);
  const walk = new PageWalk(height);
  let first = true;
  const imageHeight = geometry.imageHeightPt;
  for (const { chapter, step } of printedSteps(input.chapters)) {
    if (!first) walk.newPage();
    first = false;
    paragraph(walk, chapter.chapterTitle, d.h1FontSize, 8);
    paragraph(walk, step.stepTitle, d.h2FontSize, 8);
    if (stepImage(input, step)) walk.block(imageHeight, 12);
    if (step.goal) paragraph(walk, `${labels.goal}: ${step.goal}`, d.bodyFontSize, 8);
    const actions = printedLines(step.actions);
    if (actions.length > 0) paragraph(walk, labels.actions, d.bodyFontSize, 4);
    for (const action of actions) paragraph(walk, action, d.bodyFontSize, 2, LIST_INDENT_PT);
    const notes = printedLines(step.notes);
    if (notes.length > 0) paragraph(walk, labels.notes, d.bodyFontSize, 8);
    for (const note of notes) paragraph(walk, note, d.bodyFontSize, 2, LIST_INDENT_PT);
  }
  return { cover, steps: walk.pages };
}
