import {
  AlignmentType,
  BorderStyle,
  BuilderElement,
  Document,
  Footer,
  Header,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  LineRuleType,
  Packer,
  PageBreak,
  PageNumber,
  Paragraph,
  Tab,
  TextRun,
  type IParagraphOptions,
  type ISectionOptions,
  type ParagraphChild,
} from "docx";
import type { TemplateSettings } from "@/model/settings";
import { type ComposedFile, type ComposerInput, printedSteps, stepImage } from "./composerInput";
import { packagePictures, type PackagePictures } from "./packagePictures";
import { A4_TWIPS, COVER_SPACER_TWIPS, estimateDocxPages, mmToTwips } from "./docxPageCount";
import { dataUrlBytes, fitImageInBox, type PixelSize, pngSize } from "@/model/imageGeometry";
import type { PngLogo } from "./logoScale";
import { normalizeTemplate } from "./normalizeTemplate";
import { type DocumentLanguage, documentProperties } from "./documentProperties";
import { mendDocxPackage } from "./docxPackageMend";
import { xmlSafeText } from "./xmlText";
import { textLines } from "./textBreaks";
import { DOCX_RANGES } from "@/model/templateRanges";
import { lineCount, sizeFittingWords } from "./textMeasure";
import { bandTextSize, MOST_BAND_SHARE } from "./bandFit";
import {
  filledText,
  formatDocumentDate,
  getOutputLabels,
  printedLines,
  splitPageNumberPosition,
  switchesOf,
  type TextSwitches,
  type Alignment,
} from "./outputRules";

const HEADER_FOOTER_DISTANCE = 708;
const PX_PER_MM = 3.78;
const TWIPS_PER_PX = 15;
const TWIPS_PER_PT = 20;
const PT_PER_PX = 0.75;
const PT_PER_MM = 72 / 25.4;
/**
 * What the faces a Word document names may take more than the bundled ones
 * do: the width of a text, and the height of a line at single spacing as a
 * multiple of the size (Meiryo, the default, stands 1.5 high).
 */
const WORD_FACE_SPREAD = 1.2;
const WORD_LINE_EM = 1.55;
/** What rounding each glyph's advance to a whole twip may add to a glyph half an em wide, in ems at one point. */
const TWIP_ROUNDING_EM = 0.1;
/** A divider's line with the space it keeps from its paragraph, in points. */
const DIVIDER_PT = 2;
/** Room kept between a header or footer and the body, in twips. */
const BAND_GAP_TWIPS = 60;
/** The tallest a header's or footer's contents stand: with its distance from the page's edge and its gap it takes no more than its share of the page. */
const MOST_BAND_HEIGHT_PT = (Math.floor(A4_TWIPS.height * MOST_BAND_SHARE) - HEADER_FOOTER_DISTANCE - BAND_GAP_TWIPS) / TWIPS_PER_PT;
const NOTES_COLOR = "6B7280";
const BULLETS = "bullets";
const MEDIA_FOLDER = "word/media/";

const hex = (colour: string) => colour.replace(/^#/, "");

function alignment(value: Alignment | string) {
  if (value === "left") return AlignmentType.LEFT;
  if (value === "right") return AlignmentType.RIGHT;
  return AlignmentType.CENTER;
}

/**
 * The language of a run: Word picks the glyph forms, fallback fonts and
 * proofing by it. A manual in an East Asian language names it for the East
 * Asian characters only: its Latin words are no Japanese, Chinese or Korean,
 * and readers that take them to be (LibreOffice) break them anywhere at the
 * end of a line.
 */
const runLanguage = (language: DocumentLanguage) => ({ value: language.eastAsia ? undefined : language.tag, eastAsia: language.eastAsia });

/**
 * A text as a run's contents: a line break between its lines, a tab for each
 * tab: the elements Word writes for them, where a raw line feed inside a
 * text element is read as a space.
 */
function runContents(text: string): (string | Tab | BuilderElement)[] {
  return textLines(text).flatMap((line, i) => [
    ...(i > 0 ? [new BuilderElement({ name: "w:br" })] : []),
    ...line.split("\t").flatMap((piece, n) => (n > 0 ? [new Tab(), piece] : [piece])).filter((child) => child !== ""),
  ]);
}

function run(
  language: DocumentLanguage,
  text: string,
  font: string,
  sizePt: number,
  colour: string,
  switches?: Partial<TextSwitches>,
) {
  return new TextRun({
    children: runContents(xmlSafeText(text)),
    font: xmlSafeText(font),
    language: runLanguage(language),
    size: sizePt * 2,
    color: hex(colour),
    bold: switches?.bold || undefined,
    italics: switches?.italic || undefined,
    underline: switches?.underline ? { type: "single" } : undefined,
  });
}

/**
 * A PNG picture of `size` at the given width in pixels with the height of
 * its own proportions, inside an optional box height; `packed` is what the
 * library is handed: the picture itself or its stand-in.
 */
function picture(size: PixelSize | undefined, packed: Uint8Array, boxW: number, boxH?: number): ImageRun | undefined {
  if (!size) return undefined;
  const { w, h } = fitImageInBox(size.w, size.h, boxW, boxH ?? (boxW * size.h) / size.w);
  return new ImageRun({ type: "png", data: packed, transformation: { width: Math.round(w), height: Math.round(h) } });
}

interface Layout {
  t: TemplateSettings;
  language: DocumentLanguage;
  headerText: string;
  footerText: string;
  /** The size the header and footer texts print in, fitted to their bands. */
  bandTextSize: { top: number; bottom: number };
  position: ReturnType<typeof splitPageNumberPosition>;
}

/**
 * The size a header or footer text prints in and the height, in points, the
 * header or footer then takes. A text that would stand taller than its band
 * (the page's margin less the 10 points above the text, as in the PDF)
 * shrinks until it fits, down to the smallest size the editor allows; the
 * page's margin then grows to hold what does not fit even so, up to the
 * band's share of the page, and past that the text shrinks further.
 */
function fitBand(t: TemplateSettings, side: "top" | "bottom", text: string, widthPt: number) {
  const d = t.docx;
  const numbered = t.pageNumber.enabled && splitPageNumberPosition(t.pageNumber.position).vertical === side;
  const line = (size: number) => size * WORD_LINE_EM * d.bodyLineHeight;
  const fixed = (numbered ? line(t.pageNumber.fontSize) : 0) + ((side === "top" ? t.headerDivider : t.footerDivider) ? DIVIDER_PT : 0);
  // Readers place each glyph on whole twips, which at a band's smallest sizes adds up to a tenth of a line's width.
  const lineWidthPt = (size: number) => widthPt / WORD_FACE_SPREAD / (1 + TWIP_ROUNDING_EM / size);
  const height = (size: number) => (text ? lineCount(text, lineWidthPt(size), size) * line(size) : 0) + fixed;
  const size = bandTextSize(height, {
    sizePt: d.hfFontSize,
    readablePt: DOCX_RANGES.hfFontSize[0],
    bandPt: d.marginV * PT_PER_MM - 10,
    mostPt: MOST_BAND_HEIGHT_PT,
    // Sizes are kept in half points.
    leastPt: 0.5,
  });
  return { size, heightPt: Math.min(height(size), MOST_BAND_HEIGHT_PT) };
}

const divider = (t: TemplateSettings) => ({ style: BorderStyle.SINGLE, size: 6, color: hex(t.accentColor), space: 1 });

function pageNumberParagraph(
  { t, position, language }: Layout,
  countField: "section" | "document",
  border: IParagraphOptions["border"],
) {
  const total = countField === "section" ? PageNumber.TOTAL_PAGES_IN_SECTION : PageNumber.TOTAL_PAGES;
  const children = t.pageNumber.format === "current" ? [PageNumber.CURRENT] : [PageNumber.CURRENT, " / ", total];
  return new Paragraph({
    alignment: alignment(position.align),
    border,
    children: [
      new TextRun({
        children,
        font: xmlSafeText(t.bodyFont),
        language: runLanguage(language),
        size: t.pageNumber.fontSize * 2,
        color: hex(t.pageNumber.color),
      }),
    ],
  });
}

/** The paragraphs of a header or a footer, or undefined when the page has none. */
function headerFooterParagraphs(
  layout: Layout,
  side: "top" | "bottom",
  countField: "section" | "document" | undefined,
): Paragraph[] | undefined {
  const { t } = layout;
  const text = side === "top" ? layout.headerText : layout.footerText;
  const hasDivider = side === "top" ? t.headerDivider : t.footerDivider;
  const align = side === "top" ? t.headerAlign : t.footerAlign;
  const numbered = countField !== undefined && t.pageNumber.enabled && layout.position.vertical === side;
  const border = hasDivider ? (side === "top" ? { bottom: divider(t) } : { top: divider(t) }) : undefined;
  const textParagraph = (withBorder: boolean) =>
    new Paragraph({
      alignment: alignment(align),
      border: withBorder ? border : undefined,
      children: text ? [run(layout.language, text, t.bodyFont, layout.bandTextSize[side], t.docx.hfColor)] : [],
    });

  if (!text && !numbered) return hasDivider ? [textParagraph(true)] : undefined;
  const paragraphs: Paragraph[] = [];
  // The divider sits under the last paragraph of a header and over the first of a footer.
  if (text) paragraphs.push(textParagraph(hasDivider && (side === "bottom" || !numbered)));
  if (numbered) {
    paragraphs.push(pageNumberParagraph(layout, countField, hasDivider && (side === "top" || !text) ? border : undefined));
  }
  return paragraphs;
}

function headersAndFooters(layout: Layout, countField: "section" | "document" | undefined) {
  const header = headerFooterParagraphs(layout, "top", countField);
  const footer = headerFooterParagraphs(layout, "bottom", countField);
  return {
    headers: header ? { default: new Header({ children: header }) } : undefined,
    footers: footer ? { default: new Footer({ children: footer }) } : undefined,
  };
}

/** The text area of the page, in pixels for the pictures and in points for the texts. */
interface TextArea {
  widthPx: number;
  heightPx: number;
  widthPt: number;
}

function coverParagraphs(
  input: ComposerInput,
  t: TemplateSettings,
  language: DocumentLanguage,
  logo: PngLogo | undefined,
  oneSection: boolean,
  area: TextArea,
) {
  const d = t.docx;
  const paragraphs: Paragraph[] = [];
  if (logo) {
    const logoBytes = dataUrlBytes(logo.dataUrl);
    const image = picture(pngSize(logoBytes), logoBytes, ...logoBox(t, logo, area));
    if (image) {
      paragraphs.push(
        new Paragraph({
          alignment: AlignmentType.CENTER,
          spacing: { before: coverSpaceTwips(input, t, logo, area), after: 200 },
          children: [image],
        }),
      );
    }
  } else {
    paragraphs.push(new Paragraph({ spacing: { before: coverSpaceTwips(input, t, undefined, area) }, children: [] }));
  }
  const breakAfter = (children: ParagraphChild[], last: boolean) => (last && oneSection ? [...children, new PageBreak()] : children);
  paragraphs.push(
    new Paragraph({
      alignment: AlignmentType.CENTER,
      spacing: { after: 200 },
      children: breakAfter(
        [run(language, documentProperties(input).title, t.coverFont, coverTitleSize(input, t, area), d.coverTitleColor, switchesOf(d, "coverTitle"))],
        !t.cover.showDate,
      ),
    }),
  );
  if (t.cover.showDate) {
    const date = formatDocumentDate(t.cover.dateFormat, input.outputLanguage);
    paragraphs.push(
      new Paragraph({
        alignment: AlignmentType.CENTER,
        children: breakAfter([run(language, date, t.coverFont, d.coverDateFontSize, d.coverDateColor, switchesOf(d, "coverDate"))], true),
      }),
    );
  }
  return paragraphs;
}

/** The logo's box: its width within the text area, its height within half the page. */
function logoBox(t: TemplateSettings, logo: PngLogo, area: TextArea): [number, number] {
  const width = Math.min(t.docx.logoWidth * PX_PER_MM, area.widthPx);
  return [width, Math.min((width * logo.size.h) / logo.size.w, area.heightPx / 2)];
}

/** A step picture's 16:9 box, within the text area's width and half its height. */
function pictureBox(t: TemplateSettings, area: TextArea): [number, number] {
  const width = Math.min(t.docx.imageWidth * PX_PER_MM, area.widthPx);
  return [width, Math.min(width * 0.5625, area.heightPx / 2)];
}

/** The cover title's size: one at which each of its words fits the width, so lines break between words. */
function coverTitleSize(input: ComposerInput, t: TemplateSettings, area: TextArea): number {
  const size = t.docx.coverTitleFontSize;
  return sizeFittingWords(documentProperties(input).title, area.widthPt, size, Math.min(size, DOCX_RANGES.coverTitleFontSize[0]), WORD_FACE_SPREAD);
}

/**
 * The space above the cover's logo, or above its title where there is no
 * logo: it gives way where the cover would not fit its page otherwise.
 */
function coverSpaceTwips(input: ComposerInput, t: TemplateSettings, logo: PngLogo | undefined, area: TextArea): number {
  const d = t.docx;
  const line = (size: number) => size * WORD_LINE_EM * d.bodyLineHeight;
  const titleSize = coverTitleSize(input, t, area);
  const title = lineCount(documentProperties(input).title, area.widthPt / WORD_FACE_SPREAD, titleSize) * line(titleSize);
  // The logo's and the title's space after them: 200 twips each.
  const used = (logo ? logoBox(t, logo, area)[1] * PT_PER_PX + 10 : 0) + title + 10 + (t.cover.showDate ? line(d.coverDateFontSize) : 0);
  const room = Math.floor((area.heightPx * PT_PER_PX - used - BAND_GAP_TWIPS / TWIPS_PER_PT) * TWIPS_PER_PT);
  return Math.max(0, Math.min(logo ? mmToTwips(d.logoTop) : COVER_SPACER_TWIPS, room));
}

function stepParagraphs(
  input: ComposerInput,
  t: TemplateSettings,
  language: DocumentLanguage,
  pictures: PackagePictures,
  area: TextArea,
): Paragraph[] {
  const d = t.docx;
  const labels = getOutputLabels(input.outputLanguage);
  const body = (text: string, switches?: Partial<TextSwitches>, colour = d.bodyColor) =>
    run(language, text, t.bodyFont, d.bodyFontSize, colour, switches);
  const bullet = (child: TextRun) => new Paragraph({ numbering: { reference: BULLETS, level: 0 }, spacing: { after: 40 }, children: [child] });
  const paragraphs: Paragraph[] = [];
  let first = true;
  for (const { chapter, step } of printedSteps(input.chapters)) {
    paragraphs.push(
      new Paragraph({
        heading: HeadingLevel.HEADING_1,
        pageBreakBefore: !first,
        spacing: { after: 160 },
        children: [run(language, chapter.chapterTitle, t.headingFont, d.h1FontSize, d.h1Color, switchesOf(d, "h1"))],
      }),
    );
    first = false;
    paragraphs.push(
      new Paragraph({
        heading: HeadingLevel.HEADING_2,
        spacing: { after: 160 },
        children: [run(language, step.stepTitle, t.headingFont, d.h2FontSize, d.h2Color, switchesOf(d, "h2"))],
      }),
    );
    const shown = stepImage(input, step);
    const image = shown ? picture({ w: shown.width, h: shown.height }, pictures.standIn(step.imageId, shown), ...pictureBox(t, area)) : undefined;
    if (image) paragraphs.push(new Paragraph({ alignment: AlignmentType.CENTER, spacing: { after: 240 }, children: [image] }));
    if (step.goal) {
      paragraphs.push(
        new Paragraph({
          spacing: { after: 160 },
          children: [body(`${labels.goal}: `, { bold: true }), body(step.goal, switchesOf(d, "body"))],
        }),
      );
    }
    const actions = printedLines(step.actions);
    if (actions.length > 0) {
      paragraphs.push(new Paragraph({ spacing: { after: 80 }, children: [body(`${labels.actions}:`, { bold: true })] }));
      for (const action of actions) paragraphs.push(bullet(body(action, switchesOf(d, "body"))));
    }
    const notes = printedLines(step.notes);
    if (notes.length > 0) {
      paragraphs.push(
        new Paragraph({ spacing: { before: 80, after: 80 }, children: [body(`${labels.notes}:`, { bold: true }, `#${NOTES_COLOR}`)] }),
      );
      for (const note of notes) paragraphs.push(bullet(body(note, { italic: true }, `#${NOTES_COLOR}`)));
    }
  }
  return paragraphs;
}

/** The document with stand-ins for the step pictures, which `pictures` puts into the packed file. */
export function buildDocxDocument(input: ComposerInput, logo?: PngLogo, pictures: PackagePictures = packagePictures(MEDIA_FOLDER)): Document {
  const t = normalizeTemplate(input.templateSettings);
  const d = t.docx;
  const properties = documentProperties(input);
  const side = mmToTwips(d.marginH);
  const textWidthTwips = A4_TWIPS.width - 2 * side;
  const headerText = filledText(t.headerText, t.headerDateFormat, input.outputLanguage, input.title);
  const footerText = filledText(t.footerText, t.footerDateFormat, input.outputLanguage, input.title);
  const header = fitBand(t, "top", headerText, textWidthTwips / TWIPS_PER_PT);
  const footer = fitBand(t, "bottom", footerText, textWidthTwips / TWIPS_PER_PT);
  const layout: Layout = {
    t,
    language: properties.language,
    headerText,
    footerText,
    bandTextSize: { top: header.size, bottom: footer.size },
    position: splitPageNumberPosition(t.pageNumber.position),
  };
  const twoSections = t.showCoverPage && t.pageNumber.enabled && !t.pageNumber.includeCoverPage;
  // A header or footer taller than its margin would stand over the body:
  // the body begins under the header and ends over the footer.
  const clear = (band: { heightPt: number }) => HEADER_FOOTER_DISTANCE + Math.ceil(band.heightPt * TWIPS_PER_PT) + BAND_GAP_TWIPS;
  const margins = {
    top: Math.max(mmToTwips(d.marginV), clear(header)),
    bottom: Math.max(mmToTwips(d.marginV + 5), clear(footer)),
    side,
  };
  const area: TextArea = {
    // Whole pixels: the pictures' sizes are rounded to them.
    widthPx: Math.floor(textWidthTwips / TWIPS_PER_PX),
    heightPx: Math.floor((A4_TWIPS.height - margins.top - margins.bottom) / TWIPS_PER_PX),
    widthPt: textWidthTwips / TWIPS_PER_PT,
  };
  const page = {
    size: A4_TWIPS,
    margin: {
      top: margins.top,
      bottom: margins.bottom,
      left: margins.side,
      right: margins.side,
      header: HEADER_FOOTER_DISTANCE,
      footer: HEADER_FOOTER_DISTANCE,
      gutter: 0,
    },
  };
  const cover = t.showCoverPage ? coverParagraphs(input, t, properties.language, logo, !twoSections, area) : [];
  const steps = stepParagraphs(input, t, properties.language, pictures, area);
  const sections: ISectionOptions[] = twoSections
    ? [
        { properties: { page }, ...headersAndFooters(layout, undefined), children: cover },
        {
          properties: { page: { ...page, pageNumbers: { start: 1 } } },
          ...headersAndFooters(layout, "section"),
          children: steps,
        },
      ]
    : [{ properties: { page }, ...headersAndFooters(layout, "document"), children: [...cover, ...steps] }];

  const pages = estimateDocxPages(input, t, logo !== undefined, {
    marginTopTwips: margins.top,
    marginBottomTwips: margins.bottom,
    marginSideTwips: margins.side,
    coverSpacePt: coverSpaceTwips(input, t, logo, area) / TWIPS_PER_PT,
    logoHeightPt: logo ? logoBox(t, logo, area)[1] * PT_PER_PX : 0,
    imageHeightPt: pictureBox(t, area)[1] * PT_PER_PX,
    coverTitleSizePt: coverTitleSize(input, t, area),
  });
  const total = pages.cover + pages.steps;

  return new Document({
    title: properties.title,
    creator: properties.creator,
    lastModifiedBy: properties.creator,
    // The counts the page-count fields show in readers that do not count pages themselves.
    pageNumbers: () => ({
      bookmarks: new Map(),
      pageCount: total,
      sectionPageCounts: twoSections ? [pages.cover, pages.steps] : [total],
    }),
    styles: {
      default: {
        document: {
          run: { font: xmlSafeText(t.bodyFont), size: d.bodyFontSize * 2, language: runLanguage(properties.language) },
          // A multiple of each line's own height: a bare w:line is read as an
          // exact height by some readers, which cut pictures to one line.
          paragraph: { spacing: { line: Math.round(d.bodyLineHeight * 240), lineRule: LineRuleType.AUTO } },
        },
      },
    },
    numbering: {
      config: [
        {
          reference: BULLETS,
          levels: [
            {
              level: 0,
              format: LevelFormat.BULLET,
              text: "●",
              alignment: AlignmentType.LEFT,
              style: { paragraph: { indent: { left: 720, hanging: 360 } } },
            },
          ],
        },
      ],
    },
    sections,
  });
}

export async function composeDocx(input: ComposerInput, logo?: PngLogo): Promise<ComposedFile> {
  const pictures = packagePictures(MEDIA_FOLDER);
  const packed = await Packer.pack(buildDocxDocument(input, logo, pictures), "uint8array");
  // The library deflates every part; the texts stay so.
  return pictures.finish(packed, 6, (parts) => mendDocxPackage(parts, documentProperties(input)));
}
