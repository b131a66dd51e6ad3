import { type AppSettings, defaultSettings, SETTINGS_VERSION } from "@/model/settings";
import { templateFallbacks } from "@/model/templateRules";

type Fields = Record<string, unknown>;

/** Greys that older versions used for text; they read as black now. */
const LEGACY_GREYS = new Set(["#18181B", "#374151", "#71717A", "#888888"]);
const LEGACY_ACCENT = "#14B8A6";

function asFields(value: unknown): Fields | undefined {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : undefined;
}

// The objects the migration builds on; a missing or null one is taken from the defaults.
const SECTIONS = ["preferences", "template", "annotation"] as const;
const TEMPLATE_PARTS = ["docx", "pptx", "pageNumber", "cover"] as const;

/**
 * What in a stored value the migration cannot build on, or null when it can:
 * a value that is no object, or a section or template part that is there
 * and is none. The migration would drop it for the defaults, so the next
 * change would write over whatever it held. An older or incomplete object
 * is fine; so is a field of the wrong type, which the reading keeps.
 */
export function unmigratable(stored: unknown): string | null {
  const s = asFields(stored);
  if (!s) return `app_settings is ${Array.isArray(stored) ? "a list" : `a ${typeof stored}`}, not an object`;
  const isOther = (value: unknown) => value !== undefined && value !== null && !asFields(value);
  const section = SECTIONS.find((name) => isOther(s[name]));
  if (section) return `app_settings.${section} is not an object`;
  const t = asFields(s.template) ?? {};
  const part = TEMPLATE_PARTS.find((name) => isOther(t[name]));
  return part ? `app_settings.template.${part} is not an object` : null;
}

/** One level deep: a sub-object in `top` replaces the one in `base` whole. */
export function overlay<T extends object>(base: T, top: unknown): T {
  return { ...base, ...asFields(top) };
}

function isGiven(value: unknown): boolean {
  return value !== undefined && value !== null && value !== "";
}

function colourMaps(legacy: boolean) {
  const grey = (c: unknown): unknown => {
    if (!legacy || !isGiven(c) || typeof c !== "string") return c;
    return LEGACY_GREYS.has(c.toUpperCase()) ? "#000000" : c;
  };
  const heading = (c: unknown): unknown => {
    if (!legacy || !isGiven(c) || typeof c !== "string") return c;
    return c.toUpperCase() === LEGACY_ACCENT ? "#000000" : grey(c);
  };
  return { grey, heading };
}

/**
 * Builds a complete, current settings object from whatever was stored. Nothing
 * is validated: values of the wrong type or range pass as stored, unknown keys
 * inside the sections survive, unknown top-level keys are dropped.
 */
export function migrateSettings(stored: unknown): AppSettings {
  const d = defaultSettings();
  const s = asFields(stored) ?? {};
  const t = asFields(s.template) ?? {};

  const { headingFont, coverFont, h1Color, chapterTitleColor } = templateFallbacks(t, d.template, isGiven);

  const docx = overlay(d.template.docx, t.docx);
  const pptx = overlay(d.template.pptx, t.pptx);
  const pageNumber = overlay(d.template.pageNumber, t.pageNumber);
  const cover = overlay(d.template.cover, t.cover);
  if (cover.dateFormat === "auto") cover.dateFormat = d.template.cover.dateFormat;

  const version = s.settingsVersion;
  const legacy = version === undefined || version === null || Number(version) < SETTINGS_VERSION;
  const { grey, heading } = colourMaps(legacy);

  const template = {
    ...overlay(d.template, t),
    headingFont,
    coverFont,
    pageNumber: { ...pageNumber, color: grey(pageNumber.color) },
    headerDateFormat: t.headerDateFormat ?? cover.dateFormat,
    footerDateFormat: t.footerDateFormat ?? cover.dateFormat,
    cover,
    docx: {
      ...docx,
      h1Color: heading(h1Color),
      h2Color: grey(docx.h2Color),
      bodyColor: grey(docx.bodyColor),
      hfColor: grey(docx.hfColor),
      coverTitleColor: grey(docx.coverTitleColor),
      coverDateColor: grey(docx.coverDateColor),
    },
    pptx: {
      ...pptx,
      chapterTitleColor: heading(chapterTitleColor),
      coverTitleColor: grey(pptx.coverTitleColor),
      stepTitleColor: grey(pptx.stepTitleColor),
      bodyColor: grey(pptx.bodyColor),
      hfColor: grey(pptx.hfColor),
      coverDateColor: grey(pptx.coverDateColor),
    },
  } as AppSettings["template"];

  return {
    settingsVersion: SETTINGS_VERSION,
    preferences: overlay(d.preferences, s.preferences),
    template,
    annotation: overlay(d.annotation, s.annotation),
  };
}
