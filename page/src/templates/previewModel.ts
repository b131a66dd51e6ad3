import type { CSSProperties } from "react";
import type { TemplateSettings } from "@/model/settings";
import { fillTokens, formatDateByPattern, pageNumberLabel, splitPageNumberPosition } from "@/output/outputRules";

// The previews draw at 96 px per inch, then scale to the width they are given.
export const PX_PER_MM = 96 / 25.4;
export const PX_PER_PT = 96 / 72;
export const PX_PER_IN = 96;
export const A4_WIDTH_PX = 210 * PX_PER_MM;
export const SLIDE_WIDTH_PX = 960;

export function documentScale(widthPx: number): number {
  return widthPx / A4_WIDTH_PX;
}

export function slideScale(widthPx: number): number {
  return widthPx / SLIDE_WIDTH_PX;
}

/** The "auto" date in the interface language; any other format as the documents write it. */
export function formatPreviewDate(format: string, language: string, date: Date = new Date()): string {
  if (format !== "auto") return formatDateByPattern(format, date);
  if (language.startsWith("en")) return formatDateByPattern("long-en-mdy", date);
  return formatDateByPattern("ja", date);
}

export type PreviewPageKind = "cover" | "content" | "chapter" | "step";

export interface PreviewPage {
  kind: PreviewPageKind;
  /** The number the page shows, or undefined for none. */
  number?: string;
}

/** The sample pages of a target with their numbers: cover and content page, or cover, chapter and step slide. */
export function previewPages(draft: TemplateSettings, target: "document" | "slide"): PreviewPage[] {
  const kinds: PreviewPageKind[] = target === "document" ? ["content"] : ["chapter", "step"];
  if (draft.showCoverPage) kinds.unshift("cover");
  return kinds.map((kind, index) => ({
    kind,
    number: pageNumberLabel(index + 1, {
      enabled: draft.pageNumber.enabled,
      format: draft.pageNumber.format,
      showCoverPage: draft.showCoverPage,
      includeCoverPage: draft.pageNumber.includeCoverPage,
      totalPages: kinds.length,
    }),
  }));
}

export interface PreviewTexts {
  headerText: string;
  footerText: string;
  coverDate: string;
  numberSide: "top" | "bottom";
  numberAlign: "left" | "center" | "right";
}

export function previewTexts(draft: TemplateSettings, language: string, sampleTitle: string): PreviewTexts {
  const position = splitPageNumberPosition(draft.pageNumber.position);
  return {
    headerText: fillTokens(draft.headerText, { date: formatPreviewDate(draft.headerDateFormat, language), title: sampleTitle }),
    footerText: fillTokens(draft.footerText, { date: formatPreviewDate(draft.footerDateFormat, language), title: sampleTitle }),
    coverDate: formatPreviewDate(draft.cover.dateFormat, language),
    numberSide: position.vertical,
    numberAlign: position.align,
  };
}

/** Inline style of one text element: its size in points, weight, slant, underline and colour, scaled. */
export function textCss(
  sizePt: number,
  color: string,
  scale: number,
  switches: { bold?: boolean; italic?: boolean; underline?: boolean } = {},
): CSSProperties {
  return {
    fontSize: sizePt * PX_PER_PT * scale,
    color,
    fontWeight: switches.bold ? 700 : 400,
    fontStyle: switches.italic ? "italic" : "normal",
    textDecoration: switches.underline ? "underline" : "none",
  };
}
