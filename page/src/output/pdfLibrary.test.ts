import { describe, expect, it, vi } from "vitest";
import { ensurePdfFonts, loadPdfMake } from "./pdfLibrary";

const font = vi.hoisted(() => ({ fetch: vi.fn() }));
vi.mock("./pdfFontAsset", () => ({ fetchFontFiles: font.fetch }));

describe("font set-up", () => {
  // Loading the PDF library takes a while on a busy machine.
  it("a failed set-up is tried again on the next export, and a good one is kept", { timeout: 60_000 }, async () => {
    font.fetch.mockRejectedValueOnce(new Error("404 Not Found")).mockResolvedValue({ regular: new Uint8Array([0, 1, 0, 0]), bold: new Uint8Array([0, 1, 0, 0]) });
    await expect(ensurePdfFonts()).rejects.toThrow("404");
    await Promise.all([ensurePdfFonts(), ensurePdfFonts()]);
    await ensurePdfFonts();
    expect(font.fetch).toHaveBeenCalledTimes(2);
    const pdfMake = await loadPdfMake();
    expect(pdfMake.fonts?.NotoSansJP).toEqual({
      normal: "NotoSansJP-Regular.ttf",
      bold: "NotoSansJP-Bold.ttf",
      italics: "NotoSansJP-Regular.ttf",
      bolditalics: "NotoSansJP-Bold.ttf",
    });
  });
});
