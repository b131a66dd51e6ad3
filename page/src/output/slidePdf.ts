import { type ComposedFile, type ComposerInput, stepImage } from "./composerInput";
import { fitImageInBox } from "@/model/imageGeometry";
import type { PngLogo } from "./logoScale";
import { documentTitle } from "./documentProperties";
import { normalizeTemplate } from "./normalizeTemplate";
import { formatPageNumber, getOutputLabels, printedLines, switchesOf, type TextSwitches } from "./outputRules";
import { coverPage, documentFrame, NOTES_COLOR, pdfPictures, PT_PER_MM, renderInFaces, textStyle, withoutTrailingBreak } from "./pdfDocument";
import { bandTextSize, LEAST_PDF_BAND_PT } from "./bandFit";
import { pieceLineEnds } from "./pdfParagraphPieces";
import { breakableText, textFittingBand } from "./textBreaks";
import { type FitParagraph, headEnd, slidePieces, type SlidePiece } from "./slideTextFit";
import { lineCount, lineHeightPt } from "./textMeasure";
import type { Step } from "@/model/manual";

// A quick likeness of the presentation for the preview, on 960 x 540 pages.
const PAGE_W = 960;
const PAGE_H = 540;
const SIDE = 30;
const CONTENT_W = PAGE_W - 2 * SIDE;
const IMAGE_COLUMN_W = CONTENT_W * 0.58;
const COLUMN_GAP = 15;
const TEXT_COLUMN_W = CONTENT_W - IMAGE_COLUMN_W - COLUMN_GAP;
const BOTTOM = 40;
/** Room under the step title; with a header the box shrinks by the header's extra margin so nothing spills over. */
const imageBoxHeight = (top: number) => PAGE_H - top - BOTTOM - 35;
const CHAPTER_FILL = "#F4F4F5";
const STEP_TITLE_PT = 14;
const TITLE_GAP = 8;
/** The layout's line height as a multiple of a line at single spacing. */
const LINE_HEIGHT = 1.3;
const LIST_INDENT = 12;
/** What the library puts between a list's bullet and its text, in ems, with room to spare. */
const BULLET_GAP_EM = 1.5;
/** The least room left for the texts under a step title of many lines. */
const LEAST_TEXT_HEIGHT = 100;
/** The most lines a step title takes above the texts; the rest of a longer one opens the texts. */
const TITLE_MOST_LINES = 4;
const CHAPTER_TITLE_PT = 28;
/** A title longer than a page shrinks no further than the texts' size. */
const LEAST_TITLE_PT = 11;
/** The room the cover gives its title under the logo or the space above it, with the date. */
const COVER_TITLE_ROOM = 240;
/** The room above a chapter's title on its page. */
const CHAPTER_TITLE_TOP = 180;

type Node = Record<string, unknown>;

/** One paragraph of a step's text column: its bold label, its own text, and how it prints. */
interface StepParagraph {
  label: string;
  text: string;
  sizePt: number;
  style: Node;
  labelStyle: Node;
  /** Indented under a bullet. */
  bullet: boolean;
  spaceAfterPt: number;
}

/** The goal, the actions and the notes of a step, a paragraph each, with the labels of their sections, after the end of a title too long to stand above them. */
function stepParagraphs(step: Step, labels: ReturnType<typeof getOutputLabels>, bodyColor: string, body: TextSwitches, titleRest: string, titleStyle: Node): StepParagraph[] {
  const paragraphs: StepParagraph[] = [];
  if (titleRest) paragraphs.push({ label: "", text: titleRest, sizePt: 11, style: { ...titleStyle, fontSize: 11 }, labelStyle: {}, bullet: false, spaceAfterPt: 6 });
  const heading = (label: string, sizePt: number, color: string) =>
    paragraphs.push({ label, text: "", sizePt, style: {}, labelStyle: { bold: true, color, fontSize: sizePt }, bullet: false, spaceAfterPt: 3 });
  const items = (lines: string[], sizePt: number, style: Node) =>
    lines.forEach((line, i) =>
      paragraphs.push({
        label: "",
        text: breakableText(line, itemWidthPt(sizePt) / sizePt),
        sizePt,
        style,
        labelStyle: {},
        bullet: true,
        spaceAfterPt: i === lines.length - 1 ? 6 : 0,
      }),
    );
  if (step.goal) {
    paragraphs.push({
      label: `${labels.goal}: `,
      text: breakableText(step.goal, TEXT_COLUMN_W / 11),
      sizePt: 11,
      style: textStyle(11, bodyColor, body),
      labelStyle: { bold: true, color: bodyColor, fontSize: 11 },
      bullet: false,
      spaceAfterPt: 6,
    });
  }
  const actions = printedLines(step.actions);
  if (actions.length > 0) {
    heading(`${labels.actions}:`, 11, bodyColor);
    items(actions, 10, textStyle(10, bodyColor, body));
  }
  const notes = printedLines(step.notes);
  if (notes.length > 0) {
    heading(`${labels.notes}:`, 10, NOTES_COLOR);
    items(notes, 9, { fontSize: 9, color: NOTES_COLOR, italics: true });
  }
  return paragraphs;
}

/** The width of a bulleted item's text in the text column. */
const itemWidthPt = (sizePt: number) => TEXT_COLUMN_W - LIST_INDENT - BULLET_GAP_EM * sizePt;

const measured = (p: StepParagraph, next: StepParagraph | undefined): FitParagraph => ({
  text: p.label + p.text,
  sizePt: p.sizePt,
  lineSpacing: LINE_HEIGHT,
  indentPt: p.bullet ? LIST_INDENT + BULLET_GAP_EM * p.sizePt : 0,
  spaceAfterPt: p.spaceAfterPt,
  keepWithNext: !p.bullet && next?.bullet === true,
});

/** The nodes of one page's pieces; a piece that continues an item from the page before shows no bullet. */
function pieceNodes(paragraphs: readonly StepParagraph[], pieces: readonly SlidePiece[]): Node[] {
  return pieces.map(({ paragraph, start, end }) => {
    const p = paragraphs[paragraph];
    const whole = p.label + p.text;
    const margin = [0, 0, 0, end === whole.length ? p.spaceAfterPt : 0];
    const label = whole.slice(Math.min(start, p.label.length), Math.min(end, p.label.length));
    // A page that ends at a line end leaves it behind: the next page starts the next line.
    const text = whole.slice(Math.max(start, p.label.length), end).replace(/\n$/, "");
    const runs = [...(label ? [{ text: label, ...p.labelStyle }] : []), ...(text ? [{ text, ...p.style }] : [])];
    if (!p.bullet) return { text: runs, margin };
    return { ul: [{ text: runs, ...(start > 0 ? { listType: "none" } : {}) }], margin: [LIST_INDENT, 0, 0, margin[3]] };
  });
}

/** Where the header and the footer sit in their margins, in points. */
const HEADER_TOP = 8;
const FOOTER_TOP = 18;
const FOOTER_LEAST_TOP = 4;
const FOOTER_BELOW = 10;

/** The size of a header or footer: its own while it takes one line, else the largest at which its lines fit the band's `heightPt`. */
function bandSizePt(text: string, sizePt: number, heightPt: number): number {
  if (text === "" || lineCount(text, CONTENT_W, sizePt) === 1) return sizePt;
  const pieceLines = pieceLineEnds(text);
  const height = (size: number) => (lineCount(text, CONTENT_W, size) + pieceLines) * lineHeightPt(size, LINE_HEIGHT);
  return bandTextSize(height, { sizePt, readablePt: 1, bandPt: heightPt, mostPt: heightPt, leastPt: LEAST_PDF_BAND_PT });
}

/** The size a title longer than a page is set in: the largest, down to the body's, at which it fits `roomPt`; a title that fits a page keeps its own. */
function titleSize(title: string, sizePt: number, pageHeight: number, roomPt: number): number {
  const height = (size: number) => lineCount(title, CONTENT_W, size) * lineHeightPt(size, LINE_HEIGHT);
  if (height(sizePt) <= pageHeight) return sizePt;
  let size = sizePt;
  while (size > LEAST_TITLE_PT && height(size) > roomPt) size = Math.max(LEAST_TITLE_PT, size - 1);
  return size;
}

/** A chapter's title on its page, or, too long for the room under its usual space, smaller and from the top of as many pages as it needs. */
function chapterTitlePages(title: string, pageHeight: number): { text: string; sizePt: number; spaceAbove: number }[] {
  const page = (sizePt: number, height: number) =>
    slidePieces([{ text: title, sizePt, lineSpacing: LINE_HEIGHT, indentPt: 0 }], { w: CONTENT_W / 72, h: height / 72 }, 1).slides;
  if (page(CHAPTER_TITLE_PT, pageHeight - CHAPTER_TITLE_TOP).length <= 1) return [{ text: title, sizePt: CHAPTER_TITLE_PT, spaceAbove: CHAPTER_TITLE_TOP }];
  const sizePt = titleSize(title, CHAPTER_TITLE_PT, 0, pageHeight);
  return page(sizePt, pageHeight).map((pieces) => ({ text: pieces.map(({ start, end }) => title.slice(start, end)).join(""), sizePt, spaceAbove: 0 }));
}

export function buildSlideDocDefinition(input: ComposerInput, logo?: PngLogo, images = pdfPictures(input).images): Node {
  const t = normalizeTemplate(input.templateSettings);
  const p = t.pptx;
  const labels = getOutputLabels(input.outputLanguage);
  const top = t.headerText ? 36 : 20;
  const content: Node[] = [];

  if (t.showCoverPage) {
    content.push(
      coverPage(input, t, logo, {
        logoWidthPt: t.docx.logoWidth * PT_PER_MM,
        logoMarginTop: 40,
        spacerAfterLogo: 60,
        spacerWithoutLogo: 160,
        // A title longer than the page shrinks so that it reads on over as few pages as it can.
        title: textStyle(titleSize(breakableText(documentTitle(input.title), CONTENT_W / p.coverTitleSize), p.coverTitleSize, PAGE_H - top - BOTTOM, COVER_TITLE_ROOM), p.coverTitleColor, switchesOf(p, "coverTitle")),
        date: textStyle(p.coverDateFontSize, p.coverDateColor, switchesOf(p, "coverDate")),
        widthPt: CONTENT_W,
      }),
    );
  }

  for (const chapter of input.chapters) {
    for (const { text, sizePt, spaceAbove } of chapterTitlePages(breakableText(chapter.chapterTitle, CONTENT_W / CHAPTER_TITLE_PT), PAGE_H - top - BOTTOM)) {
      content.push({
        stack: [
          // Absolute, so the fill covers the whole page behind the margins too.
          {
            canvas: [{ type: "rect", x: 0, y: 0, w: PAGE_W, h: PAGE_H, color: CHAPTER_FILL }],
            absolutePosition: { x: 0, y: 0 },
          },
          { text: "", margin: [0, spaceAbove, 0, 0] },
          {
            text,
            alignment: "center",
            ...textStyle(sizePt, p.chapterTitleColor, switchesOf(p, "chapterTitle")),
          },
        ],
        pageBreak: "after",
      });
    }
    for (const step of chapter.steps) {
      const image = Object.hasOwn(images, step.imageId) ? stepImage(input, step) : undefined;
      const titleStyle = textStyle(STEP_TITLE_PT, p.stepTitleColor, switchesOf(p, "stepTitle"));
      // A title of more lines than the page gives it shows what fits, a line kept for its mark, and the texts open with the rest.
      // Broken to fit the text column too, where the rest of a long title goes.
      const title = breakableText(step.stepTitle, TEXT_COLUMN_W / 11);
      const wholeLines = lineCount(`${title} (99/99)`, CONTENT_W, STEP_TITLE_PT);
      const titleLines = Math.min(TITLE_MOST_LINES, wholeLines);
      const headLength = wholeLines <= TITLE_MOST_LINES ? title.length : headEnd(title, STEP_TITLE_PT, CONTENT_W, TITLE_MOST_LINES - 1);
      const paragraphs = stepParagraphs(step, labels, p.bodyColor, switchesOf(p, "body"), title.slice(headLength), titleStyle);
      // The texts go on over as many pages as they need, at their own sizes, as on the slides.
      // A title of several lines, its mark allowed for, leaves the texts less room.
      const textHeight = Math.max(LEAST_TEXT_HEIGHT, PAGE_H - top - BOTTOM - TITLE_GAP - titleLines * lineHeightPt(STEP_TITLE_PT, LINE_HEIGHT));
      // The picture too stays within the room under the title, or it would push the page's texts onto a page of their own.
      const fitted = image ? fitImageInBox(image.width, image.height, IMAGE_COLUMN_W, Math.min(imageBoxHeight(top), textHeight)) : undefined;
      const { slides } = slidePieces(
        paragraphs.map((paragraph, i) => measured(paragraph, paragraphs[i + 1])),
        { w: TEXT_COLUMN_W / 72, h: textHeight / 72 },
        1,
      );
      const pages = slides.length > 0 ? slides : [[]];
      pages.forEach((pieces, k) => {
        const mark = pages.length > 1 ? ` (${k + 1}/${pages.length})` : "";
        const texts = pieceNodes(paragraphs, pieces);
        content.push({
          stack: [
            {
              text: title.slice(0, headLength) + mark,
              margin: [0, 0, 0, TITLE_GAP],
              ...titleStyle,
            },
            {
              columnGap: COLUMN_GAP,
              columns: [
                {
                  width: IMAGE_COLUMN_W,
                  stack: [image && fitted ? { image: step.imageId, width: fitted.w, height: fitted.h } : { text: "" }],
                },
                { width: TEXT_COLUMN_W, stack: texts.length > 0 ? texts : [{ text: "" }] },
              ],
            },
          ],
          pageBreak: "after",
        });
      });
    }
  }

  const hf = { fontSize: 9, color: p.hfColor };
  const headerSize = bandSizePt(t.headerText, hf.fontSize, top - HEADER_TOP);
  const headerText = breakableText(textFittingBand(t.headerText, CONTENT_W, top, headerSize), CONTENT_W / headerSize);
  // The footer's number goes on its line; a footer of several lines reaches up into the margin's room above it.
  const footerLine = `${t.footerText}    999 / 999`;
  const footerSize = bandSizePt(footerLine, hf.fontSize, BOTTOM - FOOTER_LEAST_TOP - FOOTER_BELOW);
  const footerTop = footerSize === hf.fontSize && lineCount(footerLine, CONTENT_W, footerSize) === 1 ? FOOTER_TOP : FOOTER_LEAST_TOP;
  const footerText = breakableText(textFittingBand(t.footerText, CONTENT_W, BOTTOM, footerSize), CONTENT_W / footerSize);
  const { fontFamily, ...frame } = documentFrame(input);
  return {
    ...frame,
    pageSize: { width: PAGE_W, height: PAGE_H },
    pageOrientation: "landscape",
    pageMargins: [SIDE, top, SIDE, BOTTOM],
    defaultStyle: { font: fontFamily, fontSize: 11, lineHeight: LINE_HEIGHT },
    content: withoutTrailingBreak(content),
    images,
    // The preview shows the texts as typed, tokens and all, and numbers every page.
    header: t.headerText
      ? () => ({ text: headerText, alignment: t.headerAlign, ...hf, fontSize: headerSize, margin: [SIDE, HEADER_TOP, SIDE, 0] })
      : undefined,
    footer: (page: number, pages: number) => {
      const number = formatPageNumber(page, pages, "currentTotal");
      return {
        text: footerText ? `${footerText}    ${number}` : number,
        alignment: t.footerAlign,
        ...hf,
        fontSize: footerSize,
        margin: [SIDE, footerTop, SIDE, FOOTER_BELOW],
      };
    },
  };
}

export async function composeSlidePdf(input: ComposerInput, logo?: PngLogo): Promise<ComposedFile> {
  const { images, pictures } = pdfPictures(input);
  return { bytes: await renderInFaces(input, buildSlideDocDefinition(input, logo, images)), pictures };
}
