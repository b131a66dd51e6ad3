import PptxGenJS from "pptxgenjs";
import type { TemplateSettings } from "@/model/settings";
import type { Step } from "@/model/manual";
import { type ComposedFile, type ComposerInput, stepImage } from "./composerInput";
import { fitImageInBox, type PixelSize } from "@/model/imageGeometry";
import { packagePictures } from "./packagePictures";
import type { PngLogo } from "./logoScale";
import { normalizeTemplate } from "./normalizeTemplate";
import {
  filledText,
  formatDocumentDate,
  getOutputLabels,
  languageTag,
  pageNumberLabel,
  printedLines,
  splitPageNumberPosition,
  switchesOf,
  type TextSwitches,
} from "./outputRules";
import { xmlAttribute, xmlSafeText } from "./xmlText";
import { documentProperties } from "./documentProperties";
import { markPhase } from "./phaseMarks";
import { mendPptxPackage } from "./pptxPackageMend";
import { sharedSlideMedia } from "./slideMedia";
import { fitText, type GrownText, grownText, LEAST_PT, slideRuns, titleOverSlides } from "./slideTextFit";
import { textLines } from "./textBreaks";

// Inches on a 10 x 5.625 in slide.
const SLIDE_W = 10;
const SLIDE_H = 5.625;
const SIDE = 0.3;
const BAND_W = SLIDE_W - 2 * SIDE;
const BAND_H = 0.28;
/** How tall a header or footer grows for a text of several lines; past this it prints smaller still. */
const BAND_MOST_H = 0.62;
/** The step title's box while its title fits there. */
const TITLE_H = 0.4;
const GAP = 0.06;
const NOTES_COLOR = "6B7280";
const CHAPTER_FILL = "F4F4F5";
const MEDIA_FOLDER = "ppt/media/";
/** The narrowest text column beside the picture that still reads; a narrower one gives the texts slides of their own. */
const NARROWEST_TEXT_COLUMN = 2;

export interface HeaderFooterLayout {
  hasText: boolean;
  hasNumber: boolean;
  textY: number;
  /** The text's band: one line high, or taller for a text of several lines. */
  textH: number;
  numberY: number;
}

/** Where the text and the number of a header or footer band sit; a taller header pushes its number down, a taller footer reaches up. */
export function headerFooterLayout(side: "top" | "bottom", hasText: boolean, hasNumber: boolean, textH = BAND_H): HeaderFooterLayout {
  const both = hasText && hasNumber;
  const taller = textH - BAND_H;
  if (side === "top") return { hasText, hasNumber, textY: both ? 0.08 : 0.1, textH, numberY: both ? 0.38 + taller : 0.1 };
  return { hasText, hasNumber, textY: (both ? 4.965 : 5.225) - taller, textH, numberY: both ? 5.265 : 5.225 };
}

/** The lowest edge of the header's texts. */
const headerBottom = (top: HeaderFooterLayout) => (top.hasNumber ? top.numberY + BAND_H : top.hasText ? top.textY + top.textH : 0.38);
const headerDividerY = (top: HeaderFooterLayout) => (top.hasText || top.hasNumber ? headerBottom(top) : 0.38);
const footerDividerY = (bottom: HeaderFooterLayout) => (bottom.hasText ? bottom.textY : bottom.numberY);
const hex = (colour: string) => colour.replace(/^#/, "");

function runStyle(lang: string, font: string, size: number, colour: string, switches?: Partial<TextSwitches>): PptxGenJS.TextPropsOptions {
  return {
    // With a language the library also names the alternative one.
    lang,
    // The library writes the face into an attribute as given.
    fontFace: xmlAttribute(font),
    fontSize: size,
    color: hex(colour),
    bold: switches?.bold ?? false,
    italic: switches?.italic ?? false,
    underline: switches?.underline ? { style: "sng" } : undefined,
  };
}

/** A text as the slide's fitting reads it: XML-safe, its line breaks, of whatever kind, as line feeds. */
const slideText = (text: string) => textLines(xmlSafeText(text)).join("\n");

/**
 * The runs with each line feed as a break within its paragraph: handed one,
 * the library would end the paragraph there, making a new bullet of each line.
 * The runs after a break carry no bullet, which starts a new paragraph.
 */
export function lineBreakRuns(runs: readonly PptxGenJS.TextProps[]): PptxGenJS.TextProps[] {
  return runs.flatMap((run) => {
    const lines = (run.text ?? "").split("\n");
    if (lines.length === 1) return [run];
    const { breakLine, bullet: _bullet, ...style } = run.options ?? {};
    return lines.map((text, i) => ({
      text,
      options: i === 0 ? { ...run.options, breakLine: false } : { ...style, softBreakBefore: true, breakLine: i === lines.length - 1 && breakLine },
    }));
  });
}

/** The runs of a step's text box: goal, actions and notes, each followed by a small gap. */
export function stepTextRuns(step: Step, t: TemplateSettings, language: string): PptxGenJS.TextProps[] {
  const p = t.pptx;
  const lang = languageTag(language);
  const labels = getOutputLabels(language);
  const size = p.bodyFontSize;
  const body = switchesOf(p, "body");
  const spacing = { lineSpacingMultiple: p.bodyLineHeight };
  const gap: PptxGenJS.TextProps = { text: "", options: { lang, fontSize: 6, breakLine: true } };
  const runs: PptxGenJS.TextProps[] = [];
  if (step.goal) {
    // The label and the goal are one paragraph, with one paragraph's options.
    runs.push({ text: `${labels.goal}: `, options: { ...runStyle(lang, t.bodyFont, size - 1, p.bodyColor), bold: true, ...spacing } });
    runs.push({ text: slideText(step.goal), options: { ...runStyle(lang, t.bodyFont, size - 1, p.bodyColor, body), ...spacing, breakLine: true } });
    runs.push(gap);
  }
  const actions = printedLines(step.actions);
  if (actions.length > 0) {
    runs.push({ text: `${labels.actions}:`, options: { ...runStyle(lang, t.bodyFont, size - 1, p.bodyColor), bold: true, breakLine: true } });
    for (const action of actions) {
      runs.push({ text: slideText(action), options: { ...runStyle(lang, t.bodyFont, size - 2, p.bodyColor, body), ...spacing, bullet: true, breakLine: true } });
    }
    runs.push(gap);
  }
  const notes = printedLines(step.notes);
  if (notes.length > 0) {
    runs.push({ text: `${labels.notes}:`, options: { ...runStyle(lang, t.bodyFont, size - 2, `#${NOTES_COLOR}`), bold: true, breakLine: true } });
    for (const note of notes) {
      runs.push({
        text: slideText(note),
        options: { ...runStyle(lang, t.bodyFont, size - 3, `#${NOTES_COLOR}`, { italic: true }), ...spacing, bullet: true, breakLine: true },
      });
    }
  }
  return runs;
}

/** A PNG placed with its own proportions inside the box; left out when its size cannot be read. */
function addPicture(slide: PptxGenJS.Slide, size: PixelSize, dataUrl: () => string, box: { x: number; y: number; w: number; h: number }) {
  try {
    // The library takes pictures as base64 text only.
    slide.addImage({ data: dataUrl(), ...fitImageInBox(size.w, size.h, box.w, box.h, box.x, box.y) });
  } catch (error) {
    console.warn("[output] picture left out of the slide:", error);
  }
}

/** Where a step slide's title and content sit, below the header and above the footer. */
interface StepArea {
  titleY: number;
  contentTop: number;
  height: number;
}

function stepArea({ top, bottom }: { top: HeaderFooterLayout; bottom: HeaderFooterLayout }, headerDivider: boolean): StepArea {
  let topEdge = top.hasNumber ? Math.max(0.66, headerBottom(top)) : top.hasText ? headerBottom(top) : 0.15;
  if (headerDivider) topEdge = Math.max(topEdge, headerDividerY(top) + GAP);
  const shift = Math.max(0, topEdge - 0.15);
  const limit = bottom.hasText ? bottom.textY : bottom.hasNumber ? bottom.numberY : SLIDE_H;
  const contentBottom = Math.min(5.125, limit - GAP);
  const contentTop = 0.6 + shift;
  return { titleY: 0.15 + shift, contentTop, height: Math.max(0.1, contentBottom - contentTop) };
}

/** One slide of a step: whether it shows the picture, and the runs of its text box. */
interface PlannedSlide {
  picture: boolean;
  runs: PptxGenJS.TextProps[];
  box: { x: number; y: number; w: number; h: number };
}

/**
 * The slides of one step. Texts that do not fit the column even at the
 * smallest size go on over further slides, each with the picture again, so
 * the actions stay beside what they refer to. A column too narrow to read
 * leaves the picture its slide and gives the texts the slide's whole width on
 * the slides after it.
 */
function planStepSlides(input: ComposerInput, step: Step, t: TemplateSettings, area: StepArea, titleRest: string): PlannedSlide[] {
  const runs = [...titleRestRuns(titleRest, t, input.outputLanguage), ...stepTextRuns(step, t, input.outputLanguage)];
  const x = t.pptx.imageAreaWidth + 0.2;
  const column = { x, y: area.contentTop, w: SLIDE_W - x - SIDE, h: area.height };
  if (column.w >= NARROWEST_TEXT_COLUMN) {
    const pieces = runs.length > 0 ? slideRuns(runs, column, t.pptx.bodyFontSize) : [[]];
    return pieces.map((piece) => ({ picture: true, runs: piece, box: column }));
  }
  const wide = { x: SIDE, y: area.contentTop, w: BAND_W, h: area.height };
  const texts = runs.length > 0 ? slideRuns(runs, wide, t.pptx.bodyFontSize).map((piece) => ({ picture: false, runs: piece, box: wide })) : [];
  const withPicture = stepImage(input, step) !== undefined;
  return withPicture || texts.length === 0 ? [{ picture: withPicture, runs: [], box: wide }, ...texts] : texts;
}

/** The end of a step title longer than its tallest box, at the top of the step's texts in the title's face and colour. */
function titleRestRuns(rest: string, t: TemplateSettings, language: string): PptxGenJS.TextProps[] {
  if (rest === "") return [];
  const lang = languageTag(language);
  const style = runStyle(lang, t.headingFont, t.pptx.bodyFontSize, t.pptx.stepTitleColor, switchesOf(t.pptx, "stepTitle"));
  return [
    { text: rest, options: { ...style, breakLine: true } },
    { text: "", options: { lang, fontSize: 6, breakLine: true } },
  ];
}

/** A step's title box and its slides. */
interface StepPlan {
  title: GrownText;
  slides: PlannedSlide[];
}

/**
 * A step's slides under a title that grows downward when it does not fit its
 * box, taking that room from the content. The title is planned with room for
 * the longest "(n/n)" mark its slides need, so every slide's title fits.
 */
function planStep(input: ComposerInput, step: Step, t: TemplateSettings, area: StepArea): StepPlan {
  const title = slideText(step.stepTitle);
  const most = Math.max(TITLE_H, area.height / 3);
  for (let mark = ""; ; ) {
    const placed = grownText(title, t.pptx.stepTitleSize, { w: BAND_W, h: TITLE_H }, most, mark);
    const taller = placed.h - TITLE_H;
    const below = { ...area, contentTop: area.contentTop + taller, height: Math.max(0.1, area.height - taller) };
    const slides = planStepSlides(input, step, t, below, placed.rest);
    const longest = slides.length > 1 ? ` (${slides.length}/${slides.length})` : "";
    if (longest.length <= mark.length) return { title: placed, slides };
    mark = longest;
  }
}

/** A header or footer: on one line while it fits there, else wrapped over a taller band, smaller still when even that is not enough. */
function bandText(text: string, sizePt: number): GrownText {
  const shown = slideText(text);
  const readable = grownText(shown, sizePt, { w: BAND_W, h: BAND_H }, BAND_MOST_H);
  if (readable.rest === "") return readable;
  const smaller = grownText(shown, sizePt, { w: BAND_W, h: BAND_H }, BAND_MOST_H, "", LEAST_PT);
  if (smaller.rest === "") return smaller;
  // Past even the least size the band takes the room it needs, up to a quarter of the slide: its tokens are never dropped.
  const tallest = grownText(shown, sizePt, { w: BAND_W, h: BAND_H }, SLIDE_H / 4, "", LEAST_PT);
  return { ...tallest, text: shown, rest: "" };
}

/** The presentation with stand-ins for the step pictures, which `pictures` puts into the written file. */
export function buildPptxPresentation(input: ComposerInput, logo?: PngLogo, pictures = packagePictures(MEDIA_FOLDER)): PptxGenJS {
  const t = normalizeTemplate(input.templateSettings);
  const p = t.pptx;
  const headerText = filledText(t.headerText, t.headerDateFormat, input.outputLanguage, input.title);
  const footerText = filledText(t.footerText, t.footerDateFormat, input.outputLanguage, input.title);
  const position = splitPageNumberPosition(t.pageNumber.position);
  const header = bandText(headerText, p.hfFontSize);
  const footer = bandText(footerText, p.hfFontSize);
  const bands = (isCover: boolean, numberAt: string | undefined) => ({
    top: headerFooterLayout("top", headerText !== "", numberAt === "top", header.h),
    bottom: headerFooterLayout("bottom", (isCover ? "" : footerText) !== "", numberAt === "bottom", footer.h),
  });
  // Every step slide follows a chapter slide, so it carries a number whenever numbering is on.
  const numbered = t.pageNumber.enabled ? position.vertical : undefined;
  const area = stepArea(bands(false, numbered), t.headerDivider);
  const plans = input.chapters.map((chapter) => chapter.steps.map((step) => planStep(input, step, t, area)));

  const properties = documentProperties(input);
  // A title too long for its box takes the room down to the bands, or the date, and goes on over further slides.
  // The cover carries a number only when the numbering counts it.
  const coverTop = bands(true, t.pageNumber.includeCoverPage ? numbered : undefined).top;
  let coverShift = 0;
  if (coverTop.hasNumber) coverShift = Math.max(coverShift, 0.38 + BAND_H + GAP - p.logoTop);
  if (t.headerDivider) coverShift = Math.max(coverShift, headerDividerY(coverTop) + GAP - p.logoTop);
  const coverBox = { x: 1, y: 1.5 + coverShift, w: 8, h: 1.5 };
  const coverBottom = (numbered === "bottom" ? 5.225 - GAP : SLIDE_H - SIDE) - (t.cover.showDate ? 0.7 : 0);
  const coverTall = { ...coverBox, h: Math.max(coverBox.h, coverBottom - coverBox.y) };
  const cover = t.showCoverPage ? titleOverSlides(slideText(properties.title), p.coverTitleSize, coverBox, coverTall) : undefined;
  const chapterBox = { x: 1, y: 1.8, w: 8, h: 2 };
  const chapterTall = { x: 1, y: area.titleY, w: 8, h: Math.max(chapterBox.h, area.contentTop + area.height - area.titleY) };
  const chapterTitles = input.chapters.map((chapter) => titleOverSlides(slideText(chapter.chapterTitle), p.chapterTitleSize, chapterBox, chapterTall));
  const total =
    (cover?.texts.length ?? 0) +
    plans.reduce((n, steps, c) => n + chapterTitles[c].texts.length + steps.reduce((m, step) => m + step.slides.length, 0), 0);
  const lang = properties.language.tag;

  const pptx = new PptxGenJS();
  pptx.layout = "LAYOUT_16x9";
  // In place of the library's own names, which it writes when given none.
  pptx.title = properties.title;
  pptx.author = properties.creator;
  pptx.subject = "";
  // Written into the package unescaped (upstream #1427): a name of the user's organisation is not known here.
  pptx.company = "";
  let slideNumber = 0;

  const line = (slide: PptxGenJS.Slide, y: number) =>
    slide.addShape(pptx.ShapeType.line, { x: SIDE, y, w: BAND_W, h: 0, line: { color: hex(t.accentColor), width: 0.75 } });
  /** A box of one text, its size made to fit; a text cut short keeps its `mark`. */
  const textBox = (slide: PptxGenJS.Slide, text: string, box: PptxGenJS.PositionProps & { w: number; h: number }, style: PptxGenJS.TextPropsOptions, mark = "") => {
    const fitted = fitText(slideText(text), style.fontSize ?? 18, box, mark);
    const fittedStyle = { ...style, fontSize: fitted.sizePt };
    slide.addText(lineBreakRuns([{ text: fitted.text, options: fittedStyle }]), { ...box, ...fittedStyle });
  };
  /** A box of a text already fitted to it. */
  const placedText = (slide: PptxGenJS.Slide, text: string, box: PptxGenJS.PositionProps & { w: number; h: number }, style: PptxGenJS.TextPropsOptions) =>
    slide.addText(lineBreakRuns([{ text, options: style }]), { ...box, ...style });
  const band = (slide: PptxGenJS.Slide, text: string, fitted: GrownText, y: number, align: string, valign: "top" | "bottom") => {
    const style = { ...runStyle(lang, t.bodyFont, p.hfFontSize, p.hfColor), align: align as PptxGenJS.HAlign, valign };
    if (!fitted.grown) textBox(slide, text, { x: SIDE, y, w: BAND_W, h: BAND_H }, style);
    else placedText(slide, fitted.text, { x: SIDE, y, w: BAND_W, h: fitted.h }, { ...style, fontSize: fitted.sizePt });
  };

  /** A new slide with its header; hands back its layouts and a function that finishes it. */
  const newSlide = (isCover: boolean) => {
    slideNumber += 1;
    const slide = pptx.addSlide();
    const label = pageNumberLabel(slideNumber, {
      enabled: t.pageNumber.enabled,
      format: t.pageNumber.format,
      showCoverPage: t.showCoverPage,
      includeCoverPage: t.pageNumber.includeCoverPage,
      totalPages: total,
    });
    const numberAt = t.pageNumber.enabled && label !== undefined ? position.vertical : undefined;
    const { top, bottom } = bands(isCover, numberAt);
    if (t.headerDivider) line(slide, headerDividerY(top));
    if (headerText) band(slide, headerText, header, top.textY, t.headerAlign, "top");
    const finish = () => {
      if (!isCover) {
        if (t.footerDivider) line(slide, footerDividerY(bottom));
        if (footerText) band(slide, footerText, footer, bottom.textY, t.footerAlign, "bottom");
      }
      if (numberAt && label !== undefined) {
        slide.addText(label, {
          x: SIDE,
          y: numberAt === "top" ? top.numberY : bottom.numberY,
          w: BAND_W,
          h: BAND_H,
          lang,
          fontFace: "Arial",
          fontSize: t.pageNumber.fontSize,
          color: hex(t.pageNumber.color),
          align: position.align,
          valign: numberAt,
        });
      }
    };
    return { slide, top, bottom, finish };
  };

  const coverStyle = {
    ...runStyle(lang, t.coverFont, p.coverTitleSize, p.coverTitleColor, switchesOf(p, "coverTitle")),
    align: "center" as const,
    valign: "middle" as const,
  };
  cover?.texts.forEach((text, k) => {
    const { slide, finish } = newSlide(true);
    slide.background = { color: "FFFFFF" };
    if (k === 0 && logo) {
      const h = (p.logoWidth * logo.size.h) / logo.size.w;
      try {
        slide.addImage({ data: logo.dataUrl, x: (SLIDE_W - p.logoWidth) / 2, y: p.logoTop + coverShift, w: p.logoWidth, h });
      } catch (error) {
        console.warn("[output] logo left out of the cover:", error);
      }
    }
    if (!cover.grown) textBox(slide, properties.title, coverBox, coverStyle);
    else placedText(slide, text, coverTall, { ...coverStyle, fontSize: cover.sizePt });
    if (t.cover.showDate && k === 0) {
      const dateY = cover.grown ? coverTall.y + coverTall.h + 0.2 : 3.2 + coverShift;
      textBox(slide, formatDocumentDate(t.cover.dateFormat, input.outputLanguage), { x: 1, y: dateY, w: 8, h: 0.5 }, {
        ...runStyle(lang, t.coverFont, p.coverDateFontSize, p.coverDateColor, switchesOf(p, "coverDate")),
        align: "center",
        valign: "middle",
      });
    }
    finish();
  });

  for (const [c, chapter] of input.chapters.entries()) {
    const chapterTitle = chapterTitles[c];
    const chapterStyle = {
      ...runStyle(lang, t.headingFont, p.chapterTitleSize, p.chapterTitleColor, switchesOf(p, "chapterTitle")),
      align: "center" as const,
      valign: "middle" as const,
    };
    for (const text of chapterTitle.texts) {
      const chapterSlide = newSlide(false);
      chapterSlide.slide.background = { color: CHAPTER_FILL };
      if (!chapterTitle.grown) textBox(chapterSlide.slide, chapter.chapterTitle, chapterBox, chapterStyle);
      else placedText(chapterSlide.slide, text, chapterTall, { ...chapterStyle, fontSize: chapterTitle.sizePt });
      chapterSlide.finish();
    }

    chapter.steps.forEach((step, n) => {
      const { title, slides } = plans[c][n];
      const titleStyle = {
        ...runStyle(lang, t.headingFont, p.stepTitleSize, p.stepTitleColor, switchesOf(p, "stepTitle")),
        align: "left" as const,
        valign: "middle" as const,
      };
      slides.forEach((planned, k) => {
        const { slide, finish } = newSlide(false);
        slide.background = { color: "FFFFFF" };
        const mark = slides.length > 1 ? ` (${k + 1}/${slides.length})` : "";
        const titleBox = { x: SIDE, y: area.titleY, w: BAND_W, h: title.h };
        if (!title.grown) textBox(slide, step.stepTitle, titleBox, titleStyle, mark);
        else placedText(slide, title.text + mark, titleBox, { ...titleStyle, fontSize: title.sizePt });
        const image = planned.picture ? stepImage(input, step) : undefined;
        if (image) {
          const box = { x: SIDE, y: planned.box.y, w: p.imageAreaWidth - SIDE, h: planned.box.h };
          addPicture(slide, { w: image.width, h: image.height }, () => pictures.standInUrl(step.imageId, image), box);
        }
        if (planned.runs.length > 0) slide.addText(lineBreakRuns(planned.runs), { ...planned.box, lang, valign: "top", fit: "shrink" });
        finish();
      });
    });
  }
  return pptx;
}

export async function composePptx(input: ComposerInput, logo?: PngLogo): Promise<ComposedFile> {
  const pictures = packagePictures(MEDIA_FOLDER);
  const defining = performance.now();
  const deck = buildPptxPresentation(input, logo, pictures);
  markPhase("compose:definition", defining);
  const writing = performance.now();
  const written = (await deck.write({ outputType: "uint8array" })) as Uint8Array;
  markPhase("compose:write", writing);
  const packing = performance.now();
  // The library stores every part as it is; so does the repacking.
  const composed = pictures.finish(written, 0, (parts) => sharedSlideMedia(mendPptxPackage(parts, documentProperties(input))));
  markPhase("compose:package", packing);
  return composed;
}
