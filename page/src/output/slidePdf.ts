import { type ComposedFile, type ComposerInput, stepImage } from "./composerInput";
import { fitImageInBox } from "@/model/imageGeometry";
import type { PngLogo } from "./logoScale";
import { normalizeTemplate } from "./normalizeTemplate";
import { formatPageNumber, getOutputLabels, switchesOf } from "./outputRules";
import { coverPage, documentFrame, pdfPictures, PT_PER_MM, renderInFaces, stepTextNodes, textStyle, withoutTrailingBreak } from "./pdfDocument";
import { breakableText, textFittingBand } from "./textBreaks";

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

type Node = Record<string, unknown>;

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
        title: textStyle(p.coverTitleSize, p.coverTitleColor, switchesOf(p, "coverTitle")),
        date: textStyle(p.coverDateFontSize, p.coverDateColor, switchesOf(p, "coverDate")),
      }),
    );
  }

  for (const chapter of input.chapters) {
    content.push({
      stack: [
        // Absolute, so the fill covers the whole page behind the margins too.
        {
          canvas: [{ type: "rect", x: 0, y: 0, w: PAGE_W, h: PAGE_H, color: CHAPTER_FILL }],
          absolutePosition: { x: 0, y: 0 },
        },
        { text: "", margin: [0, 180, 0, 0] },
        {
          text: breakableText(chapter.chapterTitle),
          alignment: "center",
          ...textStyle(28, p.chapterTitleColor, switchesOf(p, "chapterTitle")),
        },
      ],
      pageBreak: "after",
    });
    for (const step of chapter.steps) {
      const image = Object.hasOwn(images, step.imageId) ? stepImage(input, step) : undefined;
      const fitted = image ? fitImageInBox(image.width, image.height, IMAGE_COLUMN_W, imageBoxHeight(top)) : undefined;
      const texts = stepTextNodes(step, {
        labels,
        bodyColor: p.bodyColor,
        bodySwitches: switchesOf(p, "body"),
        goalSize: 11,
        actionsSize: 10,
        actionsLabelSize: 11,
        notesSize: 9,
        notesLabelSize: 10,
        goalMarginBottom: 6,
        labelMarginBottom: 3,
        listMarginLeft: 12,
        actionsMarginBottom: 6,
        notesMarginBottom: 6,
      });
      content.push({
        stack: [
          {
            text: breakableText(step.stepTitle),
            margin: [0, 0, 0, 8],
            ...textStyle(14, p.stepTitleColor, switchesOf(p, "stepTitle")),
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
    }
  }

  const hf = { fontSize: 9, color: p.hfColor };
  const headerText = breakableText(textFittingBand(t.headerText, CONTENT_W, top, hf.fontSize));
  const footerText = breakableText(textFittingBand(t.footerText, CONTENT_W, BOTTOM, hf.fontSize));
  const { fontFamily, ...frame } = documentFrame(input);
  return {
    ...frame,
    pageSize: { width: PAGE_W, height: PAGE_H },
    pageOrientation: "landscape",
    pageMargins: [SIDE, top, SIDE, BOTTOM],
    defaultStyle: { font: fontFamily, fontSize: 11, lineHeight: 1.3 },
    content: withoutTrailingBreak(content),
    images,
    // The preview shows the texts as typed, tokens and all, and numbers every page.
    header: t.headerText
      ? () => ({ text: headerText, alignment: t.headerAlign, ...hf, margin: [SIDE, 8, SIDE, 0] })
      : undefined,
    footer: (page: number, pages: number) => {
      const number = formatPageNumber(page, pages, "currentTotal");
      return {
        text: footerText ? `${footerText}    ${number}` : number,
        alignment: t.footerAlign,
        ...hf,
        margin: [SIDE, 18, SIDE, 10],
      };
    },
  };
}

export async function composeSlidePdf(input: ComposerInput, logo?: PngLogo): Promise<ComposedFile> {
  const { images, pictures } = pdfPictures(input);
  return { bytes: await renderInFaces(input, buildSlideDocDefinition(input, logo, images)), pictures };
}
