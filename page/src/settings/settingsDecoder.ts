import { type AppSettings, DEFAULT_SETTINGS } from "@/model/settings";
import { clampTemplate } from "@/model/templateRanges";

type Fields = Record<string, unknown>;

/**
 * A stored value that had the wrong type for its field (a text where a number
 * belongs, a null for a switch), or a template number outside its editor's
 * range or a colour that is none. Readers get the default or the nearest
 * bound instead; the stored value is put back into every write until the user
 * sets the field.
 */
export interface KeptValue {
  path: readonly string[];
  value: unknown;
}

export interface DecodedSettings {
  settings: AppSettings;
  kept: KeptValue[];
}

function isFields(value: unknown): value is Fields {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function hasTypeOf(value: unknown, fallback: unknown): boolean {
  if (typeof fallback === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === typeof fallback;
}

function decodeFields(given: Fields, defaults: Fields, path: string[], kept: KeptValue[]): Fields {
  const decoded: Fields = { ...given };
  for (const [key, fallback] of Object.entries(defaults)) {
    const value = given[key];
    const at = [...path, key];
    if (isFields(fallback)) {
      if (isFields(value)) {
        decoded[key] = decodeFields(value, fallback, at, kept);
        continue;
      }
    } else if (hasTypeOf(value, fallback)) {
      continue;
    }
    if (value !== undefined) kept.push({ path: at, value });
    decoded[key] = structuredClone(fallback);
  }
  return decoded;
}

/**
 * Gives every known field the type its controls and readers rely on, and
 * keeps the template's numbers within the ranges its editor allows: a
 * negative or zero size or a margin wider than the page cannot be laid out.
 * Choices are not checked, and fields this version does not know pass untouched.
 */
export function decodeSettings(migrated: AppSettings): DecodedSettings {
  const kept: KeptValue[] = [];
  const settings = decodeFields(migrated as unknown as Fields, DEFAULT_SETTINGS as unknown as Fields, [], kept) as unknown as AppSettings;
  const { template, clamped } = clampTemplate(settings.template);
  for (const { path, value } of clamped) kept.push({ path: ["template", ...path], value });
  return { settings: { ...settings, template }, kept };
}

/** The object as it goes to the file: the settings with the kept stored values put back. */
export function withKeptValues(settings: AppSettings, kept: readonly KeptValue[]): AppSettings {
  if (kept.length === 0) return settings;
  const written = structuredClone(settings) as unknown as Fields;
  for (const { path, value } of kept) {
    let fields = written;
    for (const key of path.slice(0, -1)) fields = fields[key] as Fields;
    fields[path[path.length - 1]] = value;
  }
  return written as unknown as AppSettings;
}

/**
 * Drops the kept values under the fields a change sets. A change replaces a
 * sub-object whole, so whatever was kept inside it goes too.
 */
export function forgetChanged(kept: readonly KeptValue[], section: string, part: object): KeptValue[] {
  return kept.filter(({ path }) => !(path[0] === section && path.length > 1 && path[1] in part));
}
