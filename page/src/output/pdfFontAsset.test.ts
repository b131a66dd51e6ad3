import { gzipSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fetchFontFiles } from "./pdfFontAsset";

// The first bytes of a TrueType file, then enough of a table to be worth packing.
const face = (weight: number) => new Uint8Array([0, 1, 0, 0, ...Array.from({ length: 4096 }, (_, i) => (i * weight) % 251)]);
const REGULAR = face(4);
const BOLD = face(7);

const answer = (body: Uint8Array, type: string, status = 200) =>
  new Response(new Uint8Array(body), { status, statusText: status === 200 ? "OK" : "Not Found", headers: { "Content-Type": type } });

afterEach(() => vi.unstubAllGlobals());

describe("fetching a face's files", () => {
  const cases: { name: string; serve: (plain: Uint8Array) => Response; error?: RegExp }[] = [
    { name: "plain, as the development server hands them over", serve: (plain) => answer(plain, "font/ttf") },
    { name: "gzip-packed, as the app's host hands them over", serve: (plain) => answer(gzipSync(plain), "application/gzip") },
    { name: "packed, with a parameter on the type", serve: (plain) => answer(gzipSync(plain), "application/gzip; charset=binary") },
    {
      name: "packed but cut short",
      serve: (plain) => {
        const packed = gzipSync(plain);
        return answer(packed.subarray(0, packed.length / 2), "application/gzip");
      },
      error: /^Noto Sans JP (Regular|Bold): the font file is damaged$/,
    },
    { name: "missing", serve: (plain) => answer(plain, "text/plain", 404), error: /^Noto Sans JP (Regular|Bold): 404 Not Found$/ },
  ];

  it.each(cases)("$name", async ({ serve, error }) => {
    const fetch = vi.fn(async (url: string) => serve(url.includes("Bold") ? BOLD : REGULAR));
    vi.stubGlobal("fetch", fetch);
    const files = fetchFontFiles("jp");
    if (error) {
      await expect(files).rejects.toThrow(error);
      return;
    }
    expect(await files).toEqual({ regular: REGULAR, bold: BOLD });
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
