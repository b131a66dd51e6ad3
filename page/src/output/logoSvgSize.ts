import type { PixelSize } from "@/model/imageGeometry";

/**
 * The size an SVG logo is drawn at, read from the width, height and viewBox
 * of its root element without rendering it. A file of a few hundred bytes
 * may declare a drawing of any size, and the canvas it is drawn on would be
 * that large; so the declared size only counts within the logo's bound, and
 * a drawing whose size cannot be read here (a percentage, an entity, a font
 * relative unit) is drawn at a fixed size, never at what the web view would
 * make of it.
 */

/** The size a drawing of no readable size gets, as a web view gives it. */
export const SVG_LOGO_FALLBACK: PixelSize = { w: 300, h: 150 };

// The root element comes after the XML declaration, comments and a doctype.
const HEAD_CHARS = 64 * 1024;

// CSS pixels per unit; a number without a unit is in user units, which are pixels here.
const UNITS: Record<string, number> = { "": 1, px: 1, pt: 4 / 3, pc: 16, mm: 96 / 25.4, cm: 96 / 2.54, in: 96 };

const NUMBER = "[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?";
const LENGTH = new RegExp(`^\\s*(${NUMBER})\\s*(px|pt|pc|mm|cm|in)?\\s*$`);

function length(value: string | undefined): number | undefined {
  const match = value === undefined ? null : LENGTH.exec(value);
  if (!match) return undefined;
  const pixels = Number(match[1]) * UNITS[match[2] ?? ""];
  return Number.isFinite(pixels) && pixels > 0 ? pixels : undefined;
}

/** The width over the height of a viewBox ("min-x min-y width height"). */
function viewBoxRatio(value: string | undefined): number | undefined {
  const parts = value?.trim().split(/[\s,]+/);
  if (parts?.length !== 4 || !parts.every((part) => new RegExp(`^${NUMBER}$`).test(part))) return undefined;
  const [w, h] = [Number(parts[2]), Number(parts[3])];
  const ratio = w / h;
  return w > 0 && h > 0 && Number.isFinite(ratio) && ratio > 0 ? ratio : undefined;
}

function rootAttributes(text: string): Map<string, string> | undefined {
  const tag = /<svg(?=[\s>/])([^>]*)>/i.exec(text);
  if (!tag) return undefined;
  const attributes = new Map<string, string>();
  for (const [, name, double, single] of tag[1].matchAll(/([\w:.-]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
    attributes.set(name, double ?? single);
  }
  return attributes;
}

/** What the root element declares: a size in CSS pixels, only a proportion (a viewBox), or nothing readable. */
export function declaredSvgSize(bytes: Uint8Array): { size?: PixelSize; ratio?: number } {
  const text = new TextDecoder("utf-8", { fatal: false }).decode(bytes.subarray(0, HEAD_CHARS));
  const attributes = rootAttributes(text);
  if (!attributes) return {};
  const w = length(attributes.get("width"));
  const h = length(attributes.get("height"));
  const ratio = viewBoxRatio(attributes.get("viewBox"));
  if (w !== undefined && h !== undefined) return { size: { w, h } };
  if (ratio !== undefined && w !== undefined) return { size: { w, h: w / ratio } };
  if (ratio !== undefined && h !== undefined) return { size: { w: h * ratio, h } };
  return ratio !== undefined ? { ratio } : {};
}

/** `size` narrowed, proportions kept, until neither side is past `side`; at least one pixel each way. */
function within(size: PixelSize, side: number): PixelSize {
  const scale = Math.min(1, side / size.w, side / size.h);
  return { w: Math.max(1, Math.round(size.w * scale)), h: Math.max(1, Math.round(size.h * scale)) };
}

/**
 * The pixel size to draw an SVG logo at, no side past `maxSide`: its
 * declared size within that bound; a drawing that gives only its proportion
 * fills the bound; one that gives neither gets the fixed fallback.
 */
export function svgLogoSize(bytes: Uint8Array, maxSide: number): PixelSize {
  const { size, ratio } = declaredSvgSize(bytes);
  if (size) return within(size, maxSide);
  if (ratio) return within({ w: ratio * maxSide, h: maxSide }, maxSide);
  return within(SVG_LOGO_FALLBACK, maxSide);
}
