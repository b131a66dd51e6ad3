import type { TemplateSettings } from "./settings";

type Fields = Record<string, unknown>;

/** A stored object's members, or none when what is stored is not an object. */
export function fieldsOf(value: unknown): Fields {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : {};
}

/** The members a stored template takes from its other members when it lacks them. */
export interface TemplateFallbacks {
  headingFont: string;
  coverFont: string;
  /** The document's first heading colour. */
  h1Color: unknown;
  /** The slides' chapter title colour. */
  chapterTitleColor: unknown;
}

/**
 * The one set of fallback rules for a stored template: the heading font
 * comes from the body font, the cover font from the heading font, and the
 * first heading colours from the accent colour, each only when the member
 * itself is not stored. `isStored` says what counts as a stored value: the
 * settings file's reader and the composers' normalisation differ there.
 */
export function templateFallbacks(
  stored: unknown,
  defaults: TemplateSettings,
  isStored: (value: unknown) => boolean,
): TemplateFallbacks {
  const t = fieldsOf(stored);
  const first = (...values: unknown[]) => values.find(isStored);
  const headingFont = (first(t.headingFont, t.bodyFont) ?? defaults.headingFont) as string;
  const accent = first(t.accentColor) ?? defaults.accentColor;
  return {
    headingFont,
    coverFont: (first(t.coverFont) ?? headingFont) as string,
    h1Color: first(fieldsOf(t.docx).h1Color) ?? accent,
    chapterTitleColor: first(fieldsOf(t.pptx).chapterTitleColor) ?? accent,
  };
}
