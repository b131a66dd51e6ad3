import { gzipSync, zlibSync } from "fflate";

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

/** True when no pixel lets anything show through. */
export function isOpaque(rgba: Uint8Array | Uint8ClampedArray): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 255) return false;
  return true;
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

/** The rows in PNG's filtered form, each a filter byte and the row's samples. */
function filteredRows({ width, height, rgba }: Pixels, channels: 3 | 4): Uint8Array {
  const stride = width * channels;
  const out = new Uint8Array((stride + 1) * height);
  const samples = channels === 4 ? rgba : new Uint8Array(width * height * 3);
  if (channels === 3) {
    for (let i = 0, o = 0; i < rgba.length; i += 4, o += 3) {
      samples[o] = rgba[i];
      samples[o + 1] = rgba[i + 1];
      samples[o + 2] = rgba[i + 2];
    }
  }
  for (let y = 0; y < height; y++) {
    const at = y * (stride + 1);
    const row = y * stride;
    out[at] = FILTER_UP;
    if (y === 0) out.set(samples.subarray(0, stride), at + 1);
    else for (let i = 0; i < stride; i++) out[at + 1 + i] = (samples[row + i] - samples[row - stride + i]) & 0xff;
  }
  return out;
}

/** The pixels as a PNG file, 8 bits a sample, with an alpha channel only if some pixel needs one. */
export function encodePicturePng(pixels: Pixels): Uint8Array {
  const channels = channelsOf(pixels);
  return pngFile(pixels, channels, zlibSync(filteredRows(pixels, channels), { level: 6 }));
}

/**
 * The same file, deflated by the web view's own zlib where it has one: in
 * script, deflating a full-HD drawing takes about three times as long, and
 * an export writes every drawn step picture.
 */
export async function encodePicturePngFast(pixels: Pixels): Promise<Uint8Array> {
  if (typeof CompressionStream === "undefined") return encodePicturePng(pixels);
  const channels = channelsOf(pixels);
  const rows = new Response(filteredRows(pixels, channels) as BodyInit).body!.pipeThrough(new CompressionStream("deflate"));
  return pngFile(pixels, channels, new Uint8Array(await new Response(rows).arrayBuffer()));
}

function channelsOf({ width, height, rgba }: Pixels): 3 | 4 {
  if (!(width >= 1 && height >= 1) || rgba.length !== width * height * 4) throw new Error(`not a ${width} x ${height} picture`);
  return isOpaque(rgba) ? 3 : 4;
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
