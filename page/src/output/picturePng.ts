import { gzipSync, zlibSync } from "fflate";
import { addStageTime, type StageTimes } from "@/services/stageTimes";

// The web view writes every canvas as a PNG with an alpha channel, even one
// drawn over an opaque screenshot. The PDF library cannot embed such a file
// as it is: it inflates the whole picture, splits off the alpha and deflates
// both again in script, about half a second for each full-HD step picture,
// fifty times what an opaque picture costs it. So a drawn step picture is
// written here instead: without alpha when every pixel is opaque, which the
// PDF library embeds byte for byte, and with it only when a pixel is not.

/** The eight bytes every PNG file opens with. */
export const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const RGB = 2;
const RGBA = 6;
/** Each row is stored as its difference from the row above: a screen's flat areas and columns then pack well. */
const FILTER_UP = 2;

export interface Pixels {
  width: number;
  height: number;
  /** Four bytes a pixel, red, green, blue and alpha, row after row (a canvas's `ImageData`). */
  rgba: Uint8Array | Uint8ClampedArray;
}

/** CRC-32 as the PNG chunks carry it; the gzip container holds the same check of its content. */
function crc32(bytes: Uint8Array): number {
  const gzip = gzipSync(bytes, { level: 0, mtime: 0 });
  return new DataView(gzip.buffer, gzip.byteOffset + gzip.length - 8, 4).getUint32(0, true);
}

/** One PNG chunk: length, type, data and its check. */
export function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

/**
 * The rows in PNG's filtered form without alpha, each a filter byte and the
 * row's red, green and blue; null at the first pixel that is not opaque. One
 * pass over the drawing, a pixel read as one word, checks, drops the alpha
 * and filters: as three passes over the bytes they cost a drawn full-HD
 * picture more than twice as long.
 */
function opaqueRows({ width, height, rgba }: Pixels): Uint8Array | null {
  const aligned = rgba.byteOffset % 4 === 0 ? rgba : rgba.slice();
  // Little-endian, as every machine the app runs on: red is the low byte, alpha the high one.
  const words = new Uint32Array(aligned.buffer, aligned.byteOffset, width * height);
  const out = new Uint8Array((width * 3 + 1) * height);
  // A Uint8Array keeps the low byte of what it is given: the difference modulo 256, as the filter wants.
  for (let y = 0, i = 0, o = 0; y < height; y++) {
    out[o++] = FILTER_UP;
    const end = i + width;
    if (y === 0) {
      for (; i < end; i++, o += 3) {
        const pixel = words[i];
        if (pixel >>> 24 !== 255) return null;
        out[o] = pixel;
        out[o + 1] = pixel >> 8;
        out[o + 2] = pixel >> 16;
      }
    } else {
      for (; i < end; i++, o += 3) {
        const pixel = words[i];
        const above = words[i - width];
        if (pixel >>> 24 !== 255) return null;
        out[o] = pixel - above;
        out[o + 1] = (pixel >> 8) - (above >> 8);
        out[o + 2] = (pixel >> 16) - (above >> 16);
      }
    }
  }
  return out;
}

/** The rows in PNG's filtered form with alpha, four samples a pixel. */
function alphaRows({ width, height, rgba }: Pixels): Uint8Array {
  const stride = width * 4;
  const out = new Uint8Array((stride + 1) * height);
  for (let y = 0, o = 0; y < height; y++) {
    out[o++] = FILTER_UP;
    const row = y * stride;
    if (y === 0) out.set(rgba.subarray(0, stride), o);
    else for (let i = row; i < row + stride; i++) out[o + i - row] = rgba[i] - rgba[i - stride];
    o += stride;
  }
  return out;
}

/** The filtered rows, without an alpha channel when every pixel is opaque. */
function rowsOf(pixels: Pixels): { channels: 3 | 4; rows: Uint8Array } {
  const { width, height, rgba } = pixels;
  if (!(width >= 1 && height >= 1) || rgba.length !== width * height * 4) throw new Error(`not a ${width} x ${height} picture`);
  const rows = opaqueRows(pixels);
  return rows ? { channels: 3, rows } : { channels: 4, rows: alphaRows(pixels) };
}

/** The pixels as a PNG file, 8 bits a sample, with an alpha channel only if some pixel needs one. */
export function encodePicturePng(pixels: Pixels): Uint8Array {
  const { channels, rows } = rowsOf(pixels);
  return pngFile(pixels, channels, zlibSync(rows, { level: 6 }));
}

/**
 * The same file, deflated by the web view's own zlib where it has one: in
 * script, deflating a full-HD drawing takes about three times as long, and
 * an export writes every drawn step picture.
 */
export async function encodePicturePngFast(pixels: Pixels, times?: StageTimes): Promise<Uint8Array> {
  if (typeof CompressionStream === "undefined") return encodePicturePng(pixels);
  let since = performance.now();
  const { channels, rows } = rowsOf(pixels);
  since = addStageTime(times, "filter", since);
  const deflated = new Response(rows as BodyInit).body!.pipeThrough(new CompressionStream("deflate"));
  const file = pngFile(pixels, channels, new Uint8Array(await new Response(deflated).arrayBuffer()));
  addStageTime(times, "deflate", since);
  return file;
}

/** The file around its zlib-compressed rows. */
function pngFile({ width, height }: Pixels, channels: 3 | 4, compressed: Uint8Array): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8;
  header[9] = channels === 3 ? RGB : RGBA;
  // Compression, filter and interlace methods: deflate, adaptive, none.
  return joined([Uint8Array.from(PNG_SIGNATURE), chunk("IHDR", header), chunk("IDAT", compressed), chunk("IEND", new Uint8Array(0))]);
}

/** The parts one after another in one buffer. */
export function joined(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
