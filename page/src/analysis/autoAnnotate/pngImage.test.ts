import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { bytesToBase64, readPngDimensions } from "./pngImage";

const folder = mkdtempSync(join(tmpdir(), "qv-png-"));

function realPng(width: number, height: number): Uint8Array {
  const path = join(folder, `${width}x${height}.png`);
  execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "lavfi", "-i", `color=c=teal:s=${width}x${height},format=rgb24`, "-frames:v", "1", path]);
  return new Uint8Array(readFileSync(path));
}

function header(width: number, height: number, length = 24): Uint8Array {
  const bytes = new Uint8Array(length);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

const SIZES = [
  [1, 1],
  [1920, 1080],
  [4001, 3],
  [320, 200],
] as const;
const pngs = new Map<string, Uint8Array>();
// FFmpeg takes a second or more per picture on a busy machine; set-up has room for that, a test does not.
beforeAll(() => {
  for (const [width, height] of SIZES) pngs.set(`${width}x${height}`, realPng(width, height));
});

describe("readPngDimensions", () => {
  it.each(SIZES)("reads %d × %d from a real PNG", (width, height) => {
    expect(readPngDimensions(pngs.get(`${width}x${height}`)!)).toEqual({ width, height });
  });

  it.each<[string, Uint8Array, string | { width: number; height: number }]>([
    ["23 bytes", new Uint8Array(23), "Invalid PNG: too short"],
    ["a zero width", header(0, 10), "Invalid PNG dimensions"],
    ["a zero height", header(10, 0), "Invalid PNG dimensions"],
    ["24 bytes of something else with sizes at 16-23", header(7, 9), { width: 7, height: 9 }],
    ["the largest sizes", header(0xffffffff, 0xffffffff), { width: 4294967295, height: 4294967295 }],
    ["a view into a larger buffer", new Uint8Array(header(640, 480, 40).buffer, 0, 30), { width: 640, height: 480 }],
  ])("%s", (_case, bytes, expected) => {
    if (typeof expected === "string") expect(() => readPngDimensions(bytes)).toThrow(expected);
    else expect(readPngDimensions(bytes)).toEqual(expected);
  });
});

describe("bytesToBase64", () => {
  it.each([
    [[], ""],
    [[0xff], "/w=="],
    [[0xfb, 0xff], "+/8="],
    [[1, 2, 3], "AQID"],
    [[1, 2, 3, 4], "AQIDBA=="],
    [[0, 0x10, 0x83, 0x10, 0x51, 0x87], "ABCDEFGH"],
  ])("%j gives %j", (bytes, text) => {
    expect(bytesToBase64(Uint8Array.from(bytes))).toBe(text);
  });

  it("encodes a real screenshot without line breaks, as Node's own codec does", () => {
    const png = pngs.get("320x200")!;
    expect(bytesToBase64(png)).toBe(Buffer.from(png).toString("base64"));
  });

  it("encodes only the bytes of a view into a larger buffer", () => {
    const png = pngs.get("320x200")!;
    const view = png.subarray(7, png.length - 5);
    expect(bytesToBase64(view)).toBe(Buffer.from(view).toString("base64"));
  });
});
