import type { TemplateSettings } from "@/model/settings";
import { normalizeTemplate } from "./normalizeTemplate";
import { type ComposedFile, type ComposerInput, printedSteps, stepImage } from "./composerInput";
import type { PngLogo } from "./logoScale";
import {
  filledText,
  formatDocumentDate,
  getOutputLabels,
  pageNumberLabel,
  printedLines,
  splitPageNumberPosition,
  languageTag,
  switchesOf,
  type Alignment,
  type TextSwitches,
} from "./outputRules";
import { documentCreator, documentTitle } from "./documentProperties";
import { faceOrder, PDF_FAMILY } from "./pdfFaces";
import { ensurePdfFonts, renderPdf } from "./pdfLibrary";
import { withTextFaces } from "./textFaces";
import { markPhase } from "./phaseMarks";
import { pdfStandInPng, type HostPicture, uniqueMarker } from "./stepPicture";
import { pieceLineEnds } from "./pdfParagraphPieces";
import { breakableText } from "./textBreaks";
import { bandTextSize, LEAST_PDF_BAND_PT, MOST_BAND_SHARE } from "./bandFit";
import { lineCount, lineHeightPt, sizeFittingWords } from "./textMeasure";
import { DOCX_RANGES } from "@/model/templateRanges";

/** Points per millimetre as the layouts have always used it (not 72 / 25.4). */
export const PT_PER_MM = 2.835;
const A4_WIDTH_PT = 210 * PT_PER_MM;
const A4_HEIGHT_PT = 841.89;
export const NOTES_COLOR = "#6B7280";

type Node = Record<string, unknown>;

/** Size, colour and the bold, italic and underline switches of one text. */
export function textStyle(fontSize: number, color: string, switches?: TextSwitches): Node {
  const style: Node = { fontSize, color };
  if (switches?.bold) style.bold = true;
  if (switches?.italic) style.italics = true;
  if (switches?.underline) style.decoration = "underline";
  return style;
}

export interface HeaderFooterBlockOptions {
  text: string;
  textAlign: Alignment;
  textColor: string;
  textSize: number;
  pageNumStr?: string;
  pageNumAlign: Alignment;
  pageNumColor: string;
  pageNumSize: number;
  divider: boolean;
  dividerColor: string;
  dividerSide: "top" | "bottom";
  marginH: number;
  marginTop: number;
  contentWidthPt: number;
}

export function buildHeaderFooterBlock(o: HeaderFooterBlockOptions): Node {
  const line = (margin: number[]): Node => ({
    canvas: [{ type: "line", x1: 0, y1: 0, x2: o.contentWidthPt, y2: 0, lineWidth: 0.5, lineColor: o.dividerColor }],
    margin,
  });
  const stack: Node[] = [];
  const topLine = o.divider && o.dividerSide === "top";
  if (topLine) stack.push(line([o.marginH, o.marginTop, o.marginH, 4]));
  if (o.text) {
    stack.push({
      text: o.text,
      alignment: o.textAlign,
      fontSize: o.textSize,
      color: o.textColor,
      margin: [o.marginH, topLine ? 0 : o.marginTop, o.marginH, 0],
    });
  }
  if (o.pageNumStr !== undefined) {
    const above = o.text ? 2 : topLine ? 0 : o.marginTop;
    stack.push({
      text: o.pageNumStr,
      alignment: o.pageNumAlign,
      fontSize: o.pageNumSize,
      color: o.pageNumColor,
      margin: [o.marginH, above, o.marginH, 0],
    });
  }
  if (o.divider && o.dividerSide === "bottom") stack.push(line([o.marginH, 4, o.marginH, 0]));
  return { stack };
}

const DIVIDER_WIDTH = 0.5;
/** Room kept between what the estimate says a band holds and its edge. */
const BAND_SLACK = 2;

/** The height the block of `buildHeaderFooterBlock` stacks, its text in `textLines` lines. */
function headerFooterBlockHeight(o: HeaderFooterBlockOptions, textLines: number, spacing: number): number {
  const topLine = o.divider && o.dividerSide === "top";
  let height = topLine ? o.marginTop + DIVIDER_WIDTH + 4 : 0;
  if (o.text) height += (topLine ? 0 : o.marginTop) + textLines * lineHeightPt(o.textSize, spacing);
  if (o.pageNumStr !== undefined) height += (o.text ? 2 : topLine ? 0 : o.marginTop) + lineHeightPt(o.pageNumSize, spacing);
  if (o.divider && o.dividerSide === "bottom") height += 4 + DIVIDER_WIDTH;
  return height;
}

/**
 * The size a header or footer text prints in and the height of its band.
 * The library draws a band only inside its margin and leaves out whatever
 * does not fit there, so a text too long for its band shrinks until it
 * fits, down to `minSizePt`; where even that does not fit, the band (the
 * page's margin) grows to hold it, up to its share of the page, and past
 * that the text shrinks further.
 */
export function fitHeaderFooter(o: HeaderFooterBlockOptions, spacing: number, bandPt: number, minSizePt: number) {
  const pieceLines = pieceLineEnds(o.text);
  const height = (textSize: number) =>
    headerFooterBlockHeight({ ...o, textSize }, lineCount(o.text, o.contentWidthPt - 1, textSize) + pieceLines, spacing) + BAND_SLACK;
  const mostPt = A4_HEIGHT_PT * MOST_BAND_SHARE;
  const textSize = bandTextSize(height, { sizePt: o.textSize, readablePt: minSizePt, bandPt, mostPt, leastPt: LEAST_PDF_BAND_PT });
  return { textSize, bandPt: Math.min(Math.max(bandPt, height(textSize)), mostPt) };
}

/** The goal paragraph and the action and note lists of one step, shared by both PDF layouts. */
export interface StepTextStyle {
  labels: ReturnType<typeof getOutputLabels>;
  bodyColor: string;
  bodySwitches: TextSwitches;
  goalSize: number;
  actionsSize: number;
  actionsLabelSize: number;
  notesSize: number;
  notesLabelSize: number;
  goalMarginBottom: number;
  labelMarginBottom: number;
  listMarginLeft: number;
  actionsMarginBottom: number;
  notesMarginBottom: number;
  /** The width of the text area, which no unbroken run may be wider than. */
  widthPt: number;
}

/** What the library puts between a list's bullet and its text, in ems, with room to spare. */
const BULLET_GAP_EM = 1.5;
const listWidthPt = (s: StepTextStyle, sizePt: number) => s.widthPt - s.listMarginLeft - BULLET_GAP_EM * sizePt;

export function stepTextNodes(step: ComposerInput["chapters"][number]["steps"][number], s: StepTextStyle): Node[] {
  const nodes: Node[] = [];
  if (step.goal) {
    nodes.push({
      text: [
        { text: `${s.labels.goal}: `, bold: true, color: s.bodyColor, fontSize: s.goalSize },
        { text: breakableText(step.goal, s.widthPt / s.goalSize), ...textStyle(s.goalSize, s.bodyColor, s.bodySwitches) },
      ],
      margin: [0, 0, 0, s.goalMarginBottom],
    });
  }
  const actions = printedLines(step.actions);
  if (actions.length > 0) {
    nodes.push({
      text: `${s.labels.actions}:`,
      bold: true,
      color: s.bodyColor,
      fontSize: s.actionsLabelSize,
      margin: [0, 0, 0, s.labelMarginBottom],
    });
    nodes.push({
      ul: actions.map((text) => ({ text: breakableText(text, listWidthPt(s, s.actionsSize) / s.actionsSize), ...textStyle(s.actionsSize, s.bodyColor, s.bodySwitches) })),
      margin: [s.listMarginLeft, 0, 0, s.actionsMarginBottom],
    });
  }
  const notes = printedLines(step.notes);
  if (notes.length > 0) {
    nodes.push({
      text: `${s.labels.notes}:`,
      bold: true,
      color: NOTES_COLOR,
      fontSize: s.notesLabelSize,
      margin: [0, 0, 0, s.labelMarginBottom],
    });
    nodes.push({
      ul: notes.map((text) => ({ text: breakableText(text, listWidthPt(s, s.notesSize) / s.notesSize), fontSize: s.notesSize, color: NOTES_COLOR, italics: true })),
      margin: [s.listMarginLeft, 0, 0, s.notesMarginBottom],
    });
  }
  return nodes;
}

export interface CoverLayout {
  logoWidthPt: number;
  /** The tallest the logo may stand; its width gives way to keep its proportions. */
  logoMaxHeightPt?: number;
  logoMarginTop: number;
  /** The space above the title, under an empty line; none where it has given way to the rest of the cover. */
  spacerAfterLogo?: number;
  spacerWithoutLogo?: number;
  title: Node;
  date: Node;
  /** The width of the page's text area. */
  widthPt: number;
}

export interface PdfPictures {
  /** The library's image table. */
  images: Record<string, Uint8Array>;
  /** The stand-ins the host replaces with the pictures' image data. */
  pictures: HostPicture[];
}

/**
 * The step images by id, as the library's image table: it embeds each one
 * once from its bytes, where a data URL in the content would be decoded from
 * base64 and looked up by its whole text first. A plain RGB picture the host
 * holds is given as a stand-in PNG whose image data is a marker: the library
 * copies that data into the document unread, and the host puts the file's
 * own data in its place.
 */
export function pdfPictures(input: ComposerInput): PdfPictures {
  const table: PdfPictures = { images: {}, pictures: [] };
  for (const { step } of printedSteps(input.chapters)) {
    const image = stepImage(input, step);
    if (!image || Object.hasOwn(table.images, step.imageId)) continue;
    if (image.source && image.plainRgb) {
      const marker = uniqueMarker("QVPICTURE", table.pictures.length);
      table.images[step.imageId] = pdfStandInPng(image, marker);
      table.pictures.push({ standIn: marker, ...image.source });
    } else if (image.bytes) {
      table.images[step.imageId] = image.bytes;
    }
  }
  return table;
}

/** The cover of both PDF layouts: logo or spacer, the title, the date; then a page break. */
export function coverPage(input: ComposerInput, t: TemplateSettings, logo: PngLogo | undefined, layout: CoverLayout): Node {
  const spacer = logo ? layout.spacerAfterLogo : layout.spacerWithoutLogo;
  const stack: Node[] = logo
    ? [
        {
          image: logo.dataUrl,
          ...(layout.logoMaxHeightPt === undefined ? { width: layout.logoWidthPt } : { fit: [layout.logoWidthPt, layout.logoMaxHeightPt] }),
          alignment: "center",
          margin: [0, layout.logoMarginTop, 0, 20],
        },
      ]
    : [];
  if (spacer !== undefined) stack.push({ text: "", margin: [0, spacer, 0, 0] });
  const titleSize = typeof layout.title.fontSize === "number" ? layout.title.fontSize : undefined;
  stack.push({ text: breakableText(documentTitle(input.title), titleSize ? layout.widthPt / titleSize : undefined), alignment: "center", ...layout.title });
  if (t.cover.showDate) {
    stack.push({
      text: formatDocumentDate(t.cover.dateFormat, input.outputLanguage),
      alignment: "center",
      margin: [0, 16, 0, 0],
      ...layout.date,
    });
  }
  return { stack, pageBreak: "after" };
}

/**
 * What both PDF layouts say of themselves: the language (readers pick glyph
 * forms and voices by it), the title and this application as their maker,
 * and the default font, the language's own face.
 */
export function documentFrame(input: ComposerInput): Node {
  const creator = documentCreator(input.appVersion);
  return {
    language: languageTag(input.outputLanguage),
    info: { title: documentTitle(input.title), author: creator, creator, producer: creator },
    fontFamily: PDF_FAMILY[faceOrder(input.outputLanguage)[0]],
  };
}

/** Drops the break after the last page, so no document ends with an empty page. */
export function withoutTrailingBreak(content: Node[]): Node[] {
  const last = content[content.length - 1];
  if (last && last.pageBreak === "after") {
    const { pageBreak: _dropped, ...rest } = last;
    return [...content.slice(0, -1), rest];
  }
  return content;
}

/**
 * The cover of the document, kept to its one page: the title at a size at
 * which each of its words fits the width, the logo within the text area and
 * half the page, and the spaces above the title giving way, the one under
 * the logo first, where the whole would not fit the page.
 */
function coverOfDocument(input: ComposerInput, t: TemplateSettings, logo: PngLogo | undefined, widthPt: number, heightPt: number): Node {
  const d = t.docx;
  const spacing = d.bodyLineHeight;
  const title = breakableText(documentTitle(input.title));
  const titleSize = sizeFittingWords(title, widthPt - 1, d.coverTitleFontSize, Math.min(d.coverTitleFontSize, DOCX_RANGES.coverTitleFontSize[0]));
  // Set as the cover draws it, broken to the width at its size.
  const titleLines = lineCount(breakableText(documentTitle(input.title), widthPt / titleSize), widthPt - 1, titleSize);
  const logoWidth = Math.min(d.logoWidth * PT_PER_MM, widthPt);
  const logoMaxHeight = heightPt / 2;
  const logoHeight = logo ? Math.min(logoMaxHeight, (logoWidth * logo.size.h) / logo.size.w) : 0;
  let logoTop = d.logoTop * PT_PER_MM;
  let spacer: number | undefined = logo ? 100 : 200;
  const text =
    titleLines * lineHeightPt(titleSize, spacing) +
    (t.cover.showDate ? 16 + lineHeightPt(d.coverDateFontSize, spacing) : 0);
  // The spacer is an empty line in the body's size under its margin.
  const spacerLine = lineHeightPt(d.bodyFontSize, spacing);
  let over = (logo ? logoTop + logoHeight + 20 : 0) + spacer + spacerLine + text + BAND_SLACK - heightPt;
  if (over > 0) {
    // The spacer gives way first, its space and then its line; then the space over the logo.
    const fromSpacer = Math.min(over, spacer);
    spacer -= fromSpacer;
    over -= fromSpacer;
    if (over > 0) {
      spacer = undefined;
      over -= spacerLine;
    }
    if (logo && over > 0) logoTop -= Math.min(over, logoTop);
  }
  return coverPage(input, t, logo, {
    logoWidthPt: logoWidth,
    logoMaxHeightPt: logoMaxHeight,
    logoMarginTop: logoTop,
    spacerAfterLogo: spacer,
    spacerWithoutLogo: spacer,
    title: textStyle(titleSize, d.coverTitleColor, switchesOf(d, "coverTitle")),
    date: textStyle(d.coverDateFontSize, d.coverDateColor, switchesOf(d, "coverDate")),
    widthPt,
  });
}

export function buildDocDefinition(input: ComposerInput, logo?: PngLogo, images = pdfPictures(input).images): Node {
  const t = normalizeTemplate(input.templateSettings);
  const d = t.docx;
  const labels = getOutputLabels(input.outputLanguage);
  const position = splitPageNumberPosition(t.pageNumber.position);
  const H = d.marginH * PT_PER_MM;
  const V = d.marginV * PT_PER_MM;
  const bandWidth = A4_WIDTH_PT - 2 * H;
  const spacing = d.bodyLineHeight;
  const numberOn = (side: "top" | "bottom") => t.pageNumber.enabled && position.vertical === side;
  const bandOptions = (side: "top" | "bottom", text: string, pageNumStr: string | undefined, textSize = d.hfFontSize): HeaderFooterBlockOptions => ({
    text,
    textAlign: side === "top" ? t.headerAlign : t.footerAlign,
    textColor: d.hfColor,
    textSize,
    pageNumStr,
    pageNumAlign: position.align,
    pageNumColor: t.pageNumber.color,
    pageNumSize: t.pageNumber.fontSize,
    divider: side === "top" ? t.headerDivider : t.footerDivider,
    dividerColor: t.accentColor,
    dividerSide: side === "top" ? "bottom" : "top",
    marginH: H,
    marginTop: side === "top" ? 10 : 20,
    contentWidthPt: bandWidth,
  });
  // Drawn on every page: prepared and fitted to its band once. The header
  // band is V high, the footer band V + 20; a text that does not fit shrinks,
  // and where it cannot shrink enough its band grows. Every character of it
  // prints, however long it is.
  const minBandSize = Math.min(d.hfFontSize, DOCX_RANGES.hfFontSize[0]);
  const band = (side: "top" | "bottom", text: string, dateFormat: typeof t.headerDateFormat, heightPt: number) => {
    const shown = breakableText(filledText(text, dateFormat, input.outputLanguage, input.title), bandWidth / d.hfFontSize);
    const fitted = fitHeaderFooter(bandOptions(side, shown, numberOn(side) ? "0" : undefined), spacing, heightPt, minBandSize);
    return { text: shown, ...fitted };
  };
  const header = band("top", t.headerText, t.headerDateFormat, V);
  const footer = band("bottom", t.footerText, t.footerDateFormat, V + 20);
  const contentHeight = A4_HEIGHT_PT - header.bandPt - footer.bandPt;
  const maxImageHeight = contentHeight / 2;

  const content: Node[] = [];
  if (t.showCoverPage) content.push(coverOfDocument(input, t, logo, bandWidth, contentHeight));

  const textStyleOfStep: StepTextStyle = {
    labels,
    bodyColor: d.bodyColor,
    bodySwitches: switchesOf(d, "body"),
    goalSize: d.bodyFontSize,
    actionsSize: d.bodyFontSize,
    actionsLabelSize: d.bodyFontSize,
    notesSize: d.bodyFontSize,
    notesLabelSize: d.bodyFontSize,
    goalMarginBottom: 8,
    labelMarginBottom: 4,
    listMarginLeft: 16,
    actionsMarginBottom: 8,
    notesMarginBottom: 12,
    widthPt: bandWidth,
  };
  let first = true;
  for (const { chapter, step } of printedSteps(input.chapters)) {
    content.push({
      text: breakableText(chapter.chapterTitle, bandWidth / d.h1FontSize),
      margin: [0, 0, 0, 8],
      ...textStyle(d.h1FontSize, d.h1Color, switchesOf(d, "h1")),
      ...(first ? {} : { pageBreak: "before" }),
    });
    first = false;
    content.push({ text: breakableText(step.stepTitle, bandWidth / d.h2FontSize), margin: [0, 0, 0, 8], ...textStyle(d.h2FontSize, d.h2Color, switchesOf(d, "h2")) });
    // A picture keeps its proportions within the text area's width and within
    // what the titles leave of the page (half the content height at least: a
    // smaller picture is better on the next page); a tall crop within half
    // the content height.
    if (Object.hasOwn(images, step.imageId)) {
      const titles =
        lineCount(chapter.chapterTitle, bandWidth, d.h1FontSize) * lineHeightPt(d.h1FontSize, spacing) +
        lineCount(step.stepTitle, bandWidth, d.h2FontSize) * lineHeightPt(d.h2FontSize, spacing) +
        16;
      const height = Math.min(maxImageHeight, Math.max(contentHeight - titles - 12 - BAND_SLACK, contentHeight / 4));
      content.push({ image: step.imageId, fit: [Math.min(d.imageWidth * PT_PER_MM, bandWidth), height], alignment: "center", margin: [0, 0, 0, 12] });
    }
    content.push(...stepTextNodes(step, textStyleOfStep));
  }

  const block = (side: "top" | "bottom", fitted: typeof header, page: number, pages: number): Node | null => {
    const number = numberOn(side)
      ? pageNumberLabel(page, {
          enabled: t.pageNumber.enabled,
          format: t.pageNumber.format,
          showCoverPage: t.showCoverPage,
          includeCoverPage: t.pageNumber.includeCoverPage,
          totalPages: pages,
        })
      : undefined;
    const options = bandOptions(side, fitted.text, number, fitted.textSize);
    if (!options.text && number === undefined && !options.divider) return null;
    return buildHeaderFooterBlock(options);
  };

  const { fontFamily, ...frame } = documentFrame(input);
  return {
    ...frame,
    pageSize: "A4",
    pageOrientation: "portrait",
    pageMargins: [H, header.bandPt, H, footer.bandPt],
    defaultStyle: { font: fontFamily, fontSize: d.bodyFontSize, lineHeight: d.bodyLineHeight },
    content: withoutTrailingBreak(content),
    images,
    header: (page: number, pages: number) => block("top", header, page, pages),
    footer: (page: number, pages: number) => block("bottom", footer, page, pages),
  };
}

/**
 * Renders a definition of either layout, with each text in a face that has
 * its characters; only the faces it uses are loaded, once each.
 */
export async function renderInFaces(input: ComposerInput, definition: Node): Promise<Uint8Array> {
  const faced = withTextFaces(definition, faceOrder(input.outputLanguage));
  const loading = performance.now();
  await ensurePdfFonts(faced.faces);
  markPhase("compose:fonts", loading);
  return renderPdf(faced.definition);
}

/** The document on the thread it is called on, with the logo already read. */
export async function composePdf(input: ComposerInput, logo?: PngLogo): Promise<ComposedFile> {
  const defining = performance.now();
  const { images, pictures } = pdfPictures(input);
  const definition = buildDocDefinition(input, logo, images);
  markPhase("compose:definition", defining);
  return { bytes: await renderInFaces(input, definition), pictures };
}
