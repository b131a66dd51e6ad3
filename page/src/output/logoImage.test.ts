import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { readLogoHeader } from "./logoImage";
import { fixturePath } from "./testdata/fixtureManual";

const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(parts.flatMap((part) => (typeof part === "string" ? Array.from(part, (c) => c.charCodeAt(0)) : part)));
const be32 = (n: number) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, n >>> 8];
const pngHeader = (w: number, h: number) => bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), "IHDR", be32(w), be32(h), [8, 6, 0, 0, 0]);
const jpegHeader = (w: number, h: number) =>
  bytes([0xff, 0xd8, 0xff, 0xe0], [0, 4, 0, 0], [0xff, 0xc0, 0, 11, 8], le16(h).reverse(), le16(w).reverse(), [1, 1, 0x11, 0]);

describe("readLogoHeader", () => {
  it.each([
    ["a private text file named .png", new TextEncoder().encode("password: hunter2\n"), undefined],
    ["a PNG header claiming 2147483647 x 2147483647", pngHeader(2147483647, 2147483647), undefined],
    ["a PNG header claiming 0 x 10", pngHeader(0, 10), undefined],
    ["a PNG signature without its header", pngHeader(10, 10).subarray(0, 12), undefined],
    ["a GIF cut inside its header", bytes("GIF89a", [1, 0]), undefined],
    ["a GIF whose screen is 60000 x 60000", bytes("GIF89a", le16(60000), le16(60000), [0, 0, 0]), undefined],
    ["the project's own PNG logo", new Uint8Array(readFileSync(fixturePath("logo.png"))), { type: "image/png", size: { w: 200, h: 50 } }],
    ["a GIF header", bytes("GIF87a", le16(320), le16(100), [0, 0, 0]), { type: "image/gif", size: { w: 320, h: 100 } }],
    ["a JPEG, size from its frame", jpegHeader(640, 480), { type: "image/jpeg", size: { w: 640, h: 480 } }],
    ["a WebP (lossless)", bytes("RIFF", [0, 0, 0, 0], "WEBPVP8L", [0, 0, 0, 0, 0x2f], [0x3f, 0xc0, 0x63, 0x00], [0, 0, 0, 0, 0]), { type: "image/webp", size: { w: 64, h: 400 } }],
    ["an SVG drawing", new TextEncoder().encode('<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>'), { type: "image/svg+xml" }],
  ])("%s", (_case, file, header) => {
    expect(readLogoHeader(file)).toEqual(header);
  });
});
