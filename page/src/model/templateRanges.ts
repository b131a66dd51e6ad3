import { DEFAULT_SETTINGS, type DocxTemplate, type PptxTemplate, type TemplateSettings } from "./settings";

export type Range = readonly [min: number, max: number];
/** The fields of a template section that hold numbers: each has a range below. */
export type NumberFields<T> = { [K in keyof T]: T[K] extends number ? K : never }[keyof T];
type ColourFields<T> = { [K in keyof T]: K extends `${string}Color` ? K : never }[keyof T];

/** The ranges the template editor's number fields keep their values in. */
export const DOCX_RANGES: Readonly<Record<NumberFields<DocxTemplate>, Range>> = {
  marginV: [5, 50],
  marginH: [5, 50],
  logoWidth: [10, 120],
  logoTop: [0, 50],
  h1FontSize: [8, 48],
  h2FontSize: [8, 40],
  bodyFontSize: [6, 24],
  hfFontSize: [6, 18],
  imageWidth: [50, 190],
  bodyLineHeight: [0.8, 3],
  coverTitleFontSize: [12, 60],
  coverDateFontSize: [6, 24],
};

export const PPTX_RANGES: Readonly<Record<NumberFields<PptxTemplate>, Range>> = {
  logoWidth: [0.3, 4],
  logoTop: [0, 4],
  coverTitleSize: [12, 60],
  chapterTitleSize: [12, 54],
  stepTitleSize: [8, 40],
  bodyFontSize: [6, 28],
  hfFontSize: [6, 18],
  imageAreaWidth: [2, 9],
  bodyLineHeight: [0.6, 3],
  coverDateFontSize: [6, 24],
};

export const PAGE_NUMBER_SIZE_RANGE: Range = [6, 18];

const DOCX_COLOURS: readonly ColourFields<DocxTemplate>[] = ["h1Color", "h2Color", "bodyColor", "hfColor", "coverTitleColor", "coverDateColor"];
const PPTX_COLOURS: readonly ColourFields<PptxTemplate>[] = [
  "coverTitleColor",
  "chapterTitleColor",
  "stepTitleColor",
  "bodyColor",
  "hfColor",
  "coverDateColor",
];

const COLOUR = /^#[0-9a-fA-F]{6}$/;

/** One template field the clamp changed: where it is, and what it held. */
export interface ClampedField {
  path: readonly string[];
  value: unknown;
}

type Fields = Record<string, unknown>;

/**
 * The template with every number inside the range its editor allows and every
 * colour a valid one (the field's default in place of one that is not). The
 * heading and chapter colours may be empty: those stand for the accent colour.
 * Fields of the wrong type are left as they are; they are not this clamp's to judge.
 */
export function clampTemplate(template: TemplateSettings): { template: TemplateSettings; clamped: ClampedField[] } {
  const clamped: ClampedField[] = [];
  const defaults = DEFAULT_SETTINGS.template as unknown as Record<string, Fields> & Fields;

  const section = (name: string, given: unknown, ranges: Readonly<Record<string, Range>>, colours: readonly string[], mayBeEmpty: readonly string[]) => {
    if (given === null || typeof given !== "object") return given;
    const fields = { ...(given as Fields) };
    for (const [key, [min, max]] of Object.entries(ranges)) {
      const value = fields[key];
      if (typeof value !== "number" || (value >= min && value <= max)) continue;
      clamped.push({ path: name ? [name, key] : [key], value });
      fields[key] = Math.min(max, Math.max(min, value));
    }
    for (const key of colours) {
      const value = fields[key];
      if (typeof value !== "string" || COLOUR.test(value) || (value === "" && mayBeEmpty.includes(key))) continue;
      clamped.push({ path: name ? [name, key] : [key], value });
      fields[key] = name ? defaults[name][key] : defaults[key];
    }
    return fields;
  };

  const top = section("", template, {}, ["accentColor"], ["accentColor"]) as unknown as TemplateSettings;
  const result = {
    ...top,
    docx: section("docx", template.docx, DOCX_RANGES, DOCX_COLOURS, ["h1Color"]),
    pptx: section("pptx", template.pptx, PPTX_RANGES, PPTX_COLOURS, ["chapterTitleColor"]),
    pageNumber: section("pageNumber", template.pageNumber, { fontSize: PAGE_NUMBER_SIZE_RANGE }, ["color"], []),
  } as TemplateSettings;
  return { template: result, clamped };
}
