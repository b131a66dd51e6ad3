/** Sizes and placement of the PNG images that the documents carry. */

export interface PixelSize {
  w: number;
  h: number;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The bytes of a base64 data URL; throws on text that is no base64. */
export function dataUrlBytes(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(",");
  const binary = atob(comma >= 0 ? dataUrl.slice(comma + 1) : dataUrl);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const BASE64_DIGITS = new TextEncoder().encode("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
const PAD = 0x3d; // "="

type NativeBase64 = Uint8Array & { toBase64?: () => string };

/**
 * Standard base64 with padding and no line breaks. The engine's own encoder
 * where it has one; otherwise the digits are written into bytes and decoded
 * once, because building a text piece by piece for btoa takes seconds on a
 * long manual's screenshots.
 */
export function bytesToBase64(bytes: Uint8Array): string {
  const native = (bytes as NativeBase64).toBase64;
  if (typeof native === "function") return native.call(bytes);
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = BASE64_DIGITS[n >>> 18];
    out[o++] = BASE64_DIGITS[(n >>> 12) & 63];
    out[o++] = BASE64_DIGITS[(n >>> 6) & 63];
    out[o++] = BASE64_DIGITS[n & 63];
  }
  const rest = bytes.length - whole;
  if (rest > 0) {
    const n = (bytes[whole] << 16) | (rest === 2 ? bytes[whole + 1] << 8 : 0);
    out[o++] = BASE64_DIGITS[n >>> 18];
    out[o++] = BASE64_DIGITS[(n >>> 12) & 63];
    out[o++] = rest === 2 ? BASE64_DIGITS[(n >>> 6) & 63] : PAD;
    out[o++] = PAD;
  }
  return new TextDecoder().decode(out);
}

export const pngDataUrl = (bytes: Uint8Array) => `data:image/png;base64,${bytesToBase64(bytes)}`;

/** Base64 characters that hold the 24 bytes up to the end of the PNG header's height. */
const PNG_HEADER_BASE64 = 32;

/** Width and height from the header of a PNG's bytes (the signature is not examined), or undefined. */
export function pngSize(bytes: Uint8Array): PixelSize | undefined {
  if (bytes.length < 24) return undefined;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const w = view.getUint32(16);
  const h = view.getUint32(20);
  return w > 0 && h > 0 ? { w, h } : undefined;
}

/** Width and height from the PNG header of a data URL, or undefined. */
export function readPngSize(dataUrl: string): PixelSize | undefined {
  try {
    // Only the header is decoded: a screenshot's data runs to megabytes.
    return pngSize(dataUrlBytes(dataUrl.slice(0, dataUrl.indexOf(",") + 1 + PNG_HEADER_BASE64)));
  } catch {
    return undefined;
  }
}

/** The largest box of the image's own proportions inside the given box, centred in it. */
export function fitImageInBox(
  imageW: number,
  imageH: number,
  boxW: number,
  boxH: number,
  boxX = 0,
  boxY = 0,
): Box {
  const ratio = imageW / imageH;
  const [w, h] = ratio > boxW / boxH ? [boxW, boxW / ratio] : [boxH * ratio, boxH];
  return { x: boxX + (boxW - w) / 2, y: boxY + (boxH - h) / 2, w, h };
}
