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
import { breakableText, textFittingBand } from "./textBreaks";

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
}

export function stepTextNodes(step: ComposerInput["chapters"][number]["steps"][number], s: StepTextStyle): Node[] {
  const nodes: Node[] = [];
  if (step.goal) {
    nodes.push({
      text: [
        { text: `${s.labels.goal}: `, bold: true, color: s.bodyColor, fontSize: s.goalSize },
        { text: breakableText(step.goal), ...textStyle(s.goalSize, s.bodyColor, s.bodySwitches) },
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
      ul: actions.map((text) => ({ text: breakableText(text), ...textStyle(s.actionsSize, s.bodyColor, s.bodySwitches) })),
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
      ul: notes.map((text) => ({ text: breakableText(text), fontSize: s.notesSize, color: NOTES_COLOR, italics: true })),
      margin: [s.listMarginLeft, 0, 0, s.notesMarginBottom],
    });
  }
  return nodes;
}

export interface CoverLayout {
  logoWidthPt: number;
  logoMarginTop: number;
  spacerAfterLogo: number;
  spacerWithoutLogo: number;
  title: Node;
  date: Node;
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
  const stack: Node[] = logo
    ? [
        { image: logo.dataUrl, width: layout.logoWidthPt, alignment: "center", margin: [0, layout.logoMarginTop, 0, 20] },
        { text: "", margin: [0, layout.spacerAfterLogo, 0, 0] },
      ]
    : [{ text: "", margin: [0, layout.spacerWithoutLogo, 0, 0] }];
  stack.push({ text: breakableText(documentTitle(input.title)), alignment: "center", ...layout.title });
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

export function buildDocDefinition(input: ComposerInput, logo?: PngLogo, images = pdfPictures(input).images): Node {
  const t = normalizeTemplate(input.templateSettings);
  const d = t.docx;
  const labels = getOutputLabels(input.outputLanguage);
  const position = splitPageNumberPosition(t.pageNumber.position);
  const H = d.marginH * PT_PER_MM;
  const V = d.marginV * PT_PER_MM;
  const bandWidth = A4_WIDTH_PT - 2 * H;
  // Drawn on every page: prepared once, and only as much as its area can show
  // (the header area is V high, the footer area V + 20).
  const bandText = (text: string, dateFormat: typeof t.headerDateFormat, height: number) =>
    breakableText(textFittingBand(filledText(text, dateFormat, input.outputLanguage, input.title), bandWidth, height, d.hfFontSize));
  const headerText = bandText(t.headerText, t.headerDateFormat, V);
  const footerText = bandText(t.footerText, t.footerDateFormat, V + 20);

  const maxImageHeight = (A4_HEIGHT_PT - 2 * V - 20) / 2;
  const content: Node[] = [];
  if (t.showCoverPage) {
    content.push(
      coverPage(input, t, logo, {
        logoWidthPt: d.logoWidth * PT_PER_MM,
        logoMarginTop: d.logoTop * PT_PER_MM,
        spacerAfterLogo: 100,
        spacerWithoutLogo: 200,
        title: textStyle(d.coverTitleFontSize, d.coverTitleColor, switchesOf(d, "coverTitle")),
        date: textStyle(d.coverDateFontSize, d.coverDateColor, switchesOf(d, "coverDate")),
      }),
    );
  }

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
  };
  let first = true;
  for (const { chapter, step } of printedSteps(input.chapters)) {
    content.push({
      text: breakableText(chapter.chapterTitle),
      margin: [0, 0, 0, 8],
      ...textStyle(d.h1FontSize, d.h1Color, switchesOf(d, "h1")),
      ...(first ? {} : { pageBreak: "before" }),
    });
    first = false;
    content.push({ text: breakableText(step.stepTitle), margin: [0, 0, 0, 8], ...textStyle(d.h2FontSize, d.h2Color, switchesOf(d, "h2")) });
    // A tall crop at the full image width would run off the page; it keeps its
    // proportions within half the content height instead.
    if (Object.hasOwn(images, step.imageId)) {
      content.push({ image: step.imageId, fit: [d.imageWidth * PT_PER_MM, maxImageHeight], alignment: "center", margin: [0, 0, 0, 12] });
    }
    content.push(...stepTextNodes(step, textStyleOfStep));
  }

  const block = (side: "top" | "bottom", text: string, page: number, pages: number): Node | null => {
    const number =
      position.vertical === side
        ? pageNumberLabel(page, {
            enabled: t.pageNumber.enabled,
            format: t.pageNumber.format,
            showCoverPage: t.showCoverPage,
            includeCoverPage: t.pageNumber.includeCoverPage,
            totalPages: pages,
          })
        : undefined;
    const divider = side === "top" ? t.headerDivider : t.footerDivider;
    if (!text && number === undefined && !divider) return null;
    return buildHeaderFooterBlock({
      text,
      textAlign: side === "top" ? t.headerAlign : t.footerAlign,
      textColor: d.hfColor,
      textSize: d.hfFontSize,
      pageNumStr: number,
      pageNumAlign: position.align,
      pageNumColor: t.pageNumber.color,
      pageNumSize: t.pageNumber.fontSize,
      divider,
      dividerColor: t.accentColor,
      dividerSide: side === "top" ? "bottom" : "top",
      marginH: H,
      marginTop: side === "top" ? 10 : 20,
      contentWidthPt: bandWidth,
    });
  };

  const { fontFamily, ...frame } = documentFrame(input);
  return {
    ...frame,
    pageSize: "A4",
    pageOrientation: "portrait",
    pageMargins: [H, V, H, V + 20],
    defaultStyle: { font: fontFamily, fontSize: d.bodyFontSize, lineHeight: d.bodyLineHeight },
    content: withoutTrailingBreak(content),
    images,
    header: (page: number, pages: number) => block("top", headerText, page, pages),
    footer: (page: number, pages: number) => block("bottom", footerText, page, pages),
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
