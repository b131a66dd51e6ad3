import { describe, expect, it, vi } from "vitest";
import { ensurePdfFonts, loadPdfMake } from "./pdfLibrary";

const font = vi.hoisted(() => ({ fetch: vi.fn() }));
vi.mock("./pdfFontAsset", () => ({ fetchFontFiles: font.fetch }));

const family = (name: string) => ({
  normal: `${name}-Regular.ttf`,
  bold: `${name}-Bold.ttf`,
  italics: `${name}-Regular.ttf`,
  bolditalics: `${name}-Bold.ttf`,
});

describe("font set-up", () => {
  // Loading the PDF library takes a while on a busy machine.
  it("fetches each face once, when first needed; a failed one is tried again on the next export", { timeout: 60_000 }, async () => {
    font.fetch.mockRejectedValueOnce(new Error("404 Not Found")).mockResolvedValue({ regular: new Uint8Array([0, 1, 0, 0]), bold: new Uint8Array([0, 1, 0, 0]) });
    await expect(ensurePdfFonts()).rejects.toThrow("404");
    await Promise.all([ensurePdfFonts(), ensurePdfFonts(["jp"])]);
    await ensurePdfFonts();
    expect(font.fetch.mock.calls).toEqual([["jp"], ["jp"]]);
    const pdfMake = await loadPdfMake();
    expect(pdfMake.fonts).toMatchObject({ NotoSansJP: family("NotoSansJP") });
    expect(pdfMake.fonts?.NotoSansKR).toBeUndefined();

    // A Korean document adds its face and keeps the one registered before.
    await ensurePdfFonts(["kr", "jp"]);
    expect(font.fetch.mock.calls).toEqual([["jp"], ["jp"], ["kr"]]);
    expect(pdfMake.fonts).toMatchObject({ NotoSansJP: family("NotoSansJP"), NotoSansKR: family("NotoSansKR") });
  });
});
