import { PNG_SIGNATURE } from "./picturePng";

/**
 * What a logo file really is, read from its own first bytes: a file named
 * ".png" may hold anything, and a header may claim any size. Nothing here
 * decodes the picture; that comes after these checks pass.
 */

export type LogoType = "image/png" | "image/jpeg" | "image/gif" | "image/webp" | "image/svg+xml";

export interface LogoHeader {
  type: LogoType;
  /** The size the header declares; undefined for SVG, whose size is the drawing's own. */
  size?: { w: number; h: number };
}

/** Larger than any real logo; a header beyond this is a lie or a decompression bomb. */
export const LOGO_MAX_SIDE = 16_384;
export const LOGO_MAX_PIXELS = 40_000_000;

const startsWith = (bytes: Uint8Array, prefix: readonly number[], at = 0) => prefix.every((b, i) => bytes[at + i] === b);
const ascii = (text: string) => Array.from(text, (c) => c.charCodeAt(0));

function pngSize(bytes: Uint8Array, view: DataView) {
  // The first chunk must be IHDR, holding the width and the height.
  if (bytes.length < 24 || !startsWith(bytes, ascii("IHDR"), 12)) return undefined;
  return { w: view.getUint32(16), h: view.getUint32(20) };
}

function gifSize(bytes: Uint8Array, view: DataView) {
  if (bytes.length < 10) return undefined;
  return { w: view.getUint16(6, true), h: view.getUint16(8, true) };
}

/** The size in the first start-of-frame segment, walking the segments from the start. */
function jpegSize(bytes: Uint8Array, view: DataView) {
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return undefined;
    const marker = bytes[at + 1];
    if (marker === 0xff) {
      at++;
      continue;
    }
    const length = view.getUint16(at + 2);
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (isFrame) return at + 9 <= bytes.length ? { w: view.getUint16(at + 7), h: view.getUint16(at + 5) } : undefined;
    if (length < 2) return undefined;
    at += 2 + length;
  }
  return undefined;
}

function webpSize(bytes: Uint8Array, view: DataView) {
  if (bytes.length < 30) return undefined;
  if (startsWith(bytes, ascii("VP8 "), 12)) return { w: view.getUint16(26, true) & 0x3fff, h: view.getUint16(28, true) & 0x3fff };
  if (startsWith(bytes, ascii("VP8L"), 12)) {
    const bits = view.getUint32(21, true);
    return { w: (bits & 0x3fff) + 1, h: ((bits >> 14) & 0x3fff) + 1 };
  }
  if (startsWith(bytes, ascii("VP8X"), 12)) {
    const u24 = (at: number) => bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
    return { w: u24(24) + 1, h: u24(27) + 1 };
  }
  return undefined;
}

function looksLikeSvg(bytes: Uint8Array): boolean {
  const head = new TextDecoder("utf-8", { fatal: false }).decode(bytes.subarray(0, 4096)).replace(/^\uFEFF/, "").trimStart();
  if (!head.startsWith("<")) return false;
  return /<svg[\s>]/i.test(head);
}

/** The image type and declared size of the bytes, or undefined when they are no image a logo can be. */
export function readLogoHeader(bytes: Uint8Array): LogoHeader | undefined {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let header: LogoHeader | undefined;
  if (startsWith(bytes, PNG_SIGNATURE)) header = { type: "image/png", size: pngSize(bytes, view) };
  else if (startsWith(bytes, [0xff, 0xd8, 0xff])) header = { type: "image/jpeg", size: jpegSize(bytes, view) };
  else if (startsWith(bytes, ascii("GIF87a")) || startsWith(bytes, ascii("GIF89a"))) header = { type: "image/gif", size: gifSize(bytes, view) };
  else if (startsWith(bytes, ascii("RIFF")) && startsWith(bytes, ascii("WEBP"), 8)) header = { type: "image/webp", size: webpSize(bytes, view) };
  else if (looksLikeSvg(bytes)) return { type: "image/svg+xml" };
  if (!header?.size) return undefined;
  const { w, h } = header.size;
  if (w < 1 || h < 1 || w > LOGO_MAX_SIDE || h > LOGO_MAX_SIDE || w * h > LOGO_MAX_PIXELS) return undefined;
  return header;
}
