import { crc32, inflateSync } from "node:zlib";
import { describe, expect, it, vi } from "vitest";
import { defaultSettings } from "@/model/settings";
import { composePdf } from "./pdfDocument";
import { encodePicturePng, encodePicturePngFast, type Pixels } from "./picturePng";
import { pictureOfPng } from "./stepPicture";
import { step } from "./testdata/fixtureManual";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);

interface Chunk {
  type: string;
  data: Uint8Array;
  crcMatches: boolean;
}

function chunksOf(png: Uint8Array): Chunk[] {
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const chunks: Chunk[] = [];
  for (let at = 8; at < png.length; ) {
    const length = view.getUint32(at);
    const typeAndData = png.subarray(at + 4, at + 8 + length);
    chunks.push({
      type: String.fromCharCode(...typeAndData.subarray(0, 4)),
      data: typeAndData.subarray(4),
      crcMatches: crc32(typeAndData) === view.getUint32(at + 8 + length),
    });
    at += 12 + length;
  }
  return chunks;
}

/** The samples of an 8-bit PNG whose rows all use the "up" filter, as a reader undoes it. */
function samplesOf(idat: Uint8Array, width: number, height: number, channels: number): number[] {
  const raw = inflateSync(idat);
  const stride = width * channels;
  const rows: number[][] = [];
  for (let y = 0; y < height; y++) {
    const filtered = raw.subarray(y * (stride + 1), (y + 1) * (stride + 1));
    expect(filtered[0]).toBe(2);
    rows.push(Array.from(filtered.subarray(1), (value, i) => (value + (y > 0 ? rows[y - 1][i] : 0)) & 0xff));
  }
  return rows.flat();
}

// 3 x 2 pixels: colours that wrap around when a row is subtracted from the one above.
const opaque = [250, 0, 10, 255, 1, 2, 3, 255, 0, 0, 0, 255, 5, 200, 255, 255, 255, 255, 255, 255, 0, 128, 64, 255];
const translucent = opaque.map((value, i) => (i === 7 ? 128 : value));
const lastTranslucent = opaque.map((value, i) => (i === opaque.length - 1 ? 0 : value));
/** The pixels in a buffer of their own, or a byte into a larger one, as a view of a shared buffer may start. */
const picture = (rgba: number[], shifted = false): Pixels => ({
  width: 3,
  height: 2,
  rgba: shifted ? Uint8ClampedArray.from([0, ...rgba]).subarray(1) : Uint8ClampedArray.from(rgba),
});
const withoutAlpha = (rgba: number[]) => rgba.filter((_, i) => i % 4 !== 3);

describe("encodePicturePng", () => {
  it.each([
    { name: "every pixel opaque: no alpha channel", rgba: opaque, colorType: 2, channels: 3, samples: withoutAlpha(opaque) },
    { name: "opaque, a byte into its buffer", rgba: opaque, shifted: true, colorType: 2, channels: 3, samples: withoutAlpha(opaque) },
    { name: "one pixel translucent: the alpha is kept", rgba: translucent, colorType: 6, channels: 4, samples: translucent },
    { name: "only the last pixel clear: the alpha is kept", rgba: lastTranslucent, colorType: 6, channels: 4, samples: lastTranslucent },
  ].flatMap((c) => [
    { ...c, encoder: "in script", encode: async (pixels: Pixels) => encodePicturePng(pixels) },
    { ...c, encoder: "with the platform's zlib", encode: encodePicturePngFast },
  ]))("$name ($encoder)", async ({ rgba, shifted, colorType, channels, samples, encode }) => {
    const png = await encode(picture(rgba, shifted));
    expect(Array.from(png.subarray(0, 8))).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const chunks = chunksOf(png);
    expect(chunks.map((c) => c.type)).toEqual(["IHDR", "IDAT", "IEND"]);
    expect(chunks.every((c) => c.crcMatches)).toBe(true);
    const header = new DataView(chunks[0].data.buffer, chunks[0].data.byteOffset, 13);
    expect([header.getUint32(0), header.getUint32(4), ...chunks[0].data.subarray(8)]).toEqual([3, 2, 8, colorType, 0, 0, 0]);
    expect(samplesOf(chunks[1].data, 3, 2, channels)).toEqual(samples);
  });

  it.each([
    { name: "too few bytes for the size", pixels: { width: 3, height: 2, rgba: new Uint8Array(20) } },
    { name: "no pixels at all", pixels: { width: 0, height: 0, rgba: new Uint8Array(0) } },
  ])("refuses $name", ({ pixels }) => {
    expect(() => encodePicturePng(pixels)).toThrow();
  });
});

/** A 64 x 36 drawing: a gradient with a frame, opaque or with a translucent band. */
function drawing(translucent: boolean): Pixels {
  const width = 64;
  const height = 36;
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      const frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
      rgba.set(frame ? [255, 0, 0, 255] : [x * 4, y * 7, 128, translucent && y > 20 ? 100 : 255], at);
    }
  }
  return { width, height, rgba };
}

const contains = (haystack: Uint8Array, needle: Uint8Array) => Buffer.from(haystack).indexOf(Buffer.from(needle)) >= 0;

describe("a drawn picture in the PDF", () => {
  it.each([
    { name: "opaque: its compressed data goes in as it is, without a mask", translucent: false, asItIs: true, mask: false },
    { name: "translucent: the library splits the alpha off into a mask", translucent: true, asItIs: false, mask: true },
  ])("$name", { timeout: 60_000 }, async ({ translucent, asItIs, mask }) => {
    const png = encodePicturePng(drawing(translucent));
    const input = {
      title: "t",
      chapters: [{ id: "c", chapterTitle: "c", chapterGoal: "", steps: [step("s", "img_0001")] }],
      images: { img_0001: pictureOfPng(png)! },
      templateSettings: { ...defaultSettings().template, showCoverPage: false },
      outputLanguage: "en" as const,
    };
    const pdf = (await composePdf(input)).bytes;
    expect(contains(pdf, chunksOf(png)[1].data)).toBe(asItIs);
    expect(contains(pdf, new TextEncoder().encode("/SMask"))).toBe(mask);
  });
});
