import { defaultSettings, type TemplateSettings } from "@/model/settings";
import { clampTemplate } from "@/model/templateRanges";
import { fieldsOf, templateFallbacks } from "@/model/templateRules";

type Fields = Record<string, unknown>;

function nonEmpty(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/**
 * A complete template from whatever was stored: missing fields come from the
 * defaults, the fonts fall back on one another, and colours of old files that
 * had only the accent colour take it; numbers outside their editor's range
 * take the nearest bound and invalid colours the default, whoever made the
 * template. Applying it twice gives the same result.
 */
export function normalizeTemplate(stored?: Partial<TemplateSettings> | null): TemplateSettings {
  const defaults = defaultSettings().template;
  if (!stored) return defaults;
  const s = stored as Fields;
  const storedDocx = fieldsOf(s.docx);
  const storedPptx = fieldsOf(s.pptx);
  const top = { ...defaults, ...s } as TemplateSettings;

  const fallbacks = templateFallbacks(s, defaults, nonEmpty);
  const cover = { ...defaults.cover, ...fieldsOf(s.cover) } as TemplateSettings["cover"];
  if (cover.dateFormat === "auto") cover.dateFormat = defaults.cover.dateFormat;

  return clampTemplate({
    ...top,
    headingFont: fallbacks.headingFont,
    coverFont: fallbacks.coverFont,
    pageNumber: { ...defaults.pageNumber, ...fieldsOf(s.pageNumber) } as TemplateSettings["pageNumber"],
    cover,
    headerDateFormat: "headerDateFormat" in s ? top.headerDateFormat : cover.dateFormat,
    footerDateFormat: "footerDateFormat" in s ? top.footerDateFormat : cover.dateFormat,
    docx: { ...defaults.docx, ...storedDocx, h1Color: fallbacks.h1Color },
    pptx: { ...defaults.pptx, ...storedPptx, chapterTitleColor: fallbacks.chapterTitleColor },
  } as TemplateSettings).template;
}
