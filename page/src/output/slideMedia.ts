import type { PackageParts } from "./packageParts";

const MEDIA = /^ppt\/media\/[^/]+$/;
const SLIDE_RELS = /^ppt\/slides\/_rels\/slide\d+\.xml\.rels$/;
/** Larger parts are pictures in full, each written once; the copies are the stand-ins of one picture. */
const SMALL_PART = 1024;

const textOf = (bytes: Uint8Array) => Array.from(bytes, (byte) => String.fromCharCode(byte)).join("");
const decoder = new TextDecoder();
const encoder = new TextEncoder();

/**
 * One media part for each picture, however many slides show it. The slide
 * library writes a copy of a picture for every slide it is added to, and each
 * copy is filled with the whole picture when the file is written: a step
 * whose texts go on over several slides would carry its screenshot once a
 * slide. Slides may share a part; PowerPoint itself stores them so.
 */
export function sharedSlideMedia(parts: PackageParts): PackageParts {
  const firstOf = new Map<string, string>();
  const moved = new Map<string, string>();
  for (const path of Object.keys(parts).filter((p) => MEDIA.test(p))) {
    if (parts[path].length > SMALL_PART) continue;
    const key = textOf(parts[path]);
    const first = firstOf.get(key);
    if (first === undefined) firstOf.set(key, path);
    else moved.set(path.slice("ppt/media/".length), first.slice("ppt/media/".length));
  }
  if (moved.size === 0) return parts;
  const shared: PackageParts = {};
  for (const [path, data] of Object.entries(parts)) {
    if (moved.has(path.slice("ppt/media/".length)) && MEDIA.test(path)) continue;
    shared[path] = SLIDE_RELS.test(path)
      ? encoder.encode(decoder.decode(data).replace(/Target="\.\.\/media\/([^"]+)"/g, (whole, name: string) => (moved.has(name) ? `Target="../media/${moved.get(name)}"` : whole)))
      : data;
  }
  return shared;
}
