import { unzipSync } from "fflate";
import { describe, expect, it, vi } from "vitest";
import { composeDocx } from "./docxDocument";
import { composePdf } from "./pdfDocument";
import { encodePicturePng } from "./picturePng";
import { composePptx } from "./pptxDocument";
import { pictureOfPng, type StepPicture } from "./stepPicture";
import { fixtureInput, fixtureTemplate, pngBytes } from "./testdata/fixtureManual";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);

const pixels = (alpha: number) => ({ width: 3, height: 2, rgba: Uint8Array.from({ length: 24 }, (_, i) => (i % 4 === 3 ? alpha : 40 + i)) });

/** An opaque drawing whose header claims another size; only the header is read. */
function declaring(width: number, height: number): Uint8Array {
  const bytes = encodePicturePng(pixels(255)).slice();
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  return bytes;
}

describe("pictureOfPng", () => {
  it.each([
    ["an opaque drawing", encodePicturePng(pixels(255)), { width: 3, height: 2, plainRgb: true }],
    ["a drawing with alpha", encodePicturePng(pixels(100)), { width: 3, height: 2, plainRgb: false }],
    ["a screenshot fixture", pngBytes("wide.png"), { plainRgb: pictureOfPng(pngBytes("wide.png"))!.plainRgb }],
  ])("%s", (_, bytes, facts) => {
    expect(pictureOfPng(bytes)).toMatchObject({ ...facts, bytes });
  });

  it.each([
    ["no PNG", new TextEncoder().encode("GIF89a and more bytes than a header")],
    ["a cut header", encodePicturePng(pixels(255)).subarray(0, 20)],
    ["a header declaring 16384×16384", declaring(16_384, 16_384)],
    ["a header declaring one row past an 8K frame", declaring(7680, 4321)],
  ])("%s has no picture", (_, bytes) => {
    expect(pictureOfPng(bytes)).toBeUndefined();
  });
});

const text = (bytes: Uint8Array) => new TextDecoder("latin1").decode(bytes);

describe("pictures the host holds", () => {
  // img_0001 is on the host (its file or a held drawing); img_0002 the page holds.
  const wide = pictureOfPng(pngBytes("wide.png"))!;
  const hosted: StepPicture = { width: 1920, height: 1080, plainRgb: true, source: { sessionId: "s", imageId: "img_0001" } };
  const input = fixtureInput({
    images: { img_0001: hosted, img_0002: wide },
    templateSettings: fixtureTemplate({ showCoverPage: false }),
  });

  it("PDF: a plain RGB picture's image stream holds its marker whole, for the host to replace", { timeout: 60_000 }, async () => {
    const { bytes, pictures } = await composePdf(input);
    expect(pictures).toHaveLength(1);
    const [picture] = pictures;
    expect(picture).toMatchObject({ sessionId: "s", imageId: "img_0001" });
    const marker = text(picture.standIn);
    const pdf = text(bytes);
    expect(pdf).toContain(`stream\n${marker}\nendstream`);
    const object = pdf.slice(pdf.lastIndexOf(" 0 obj", pdf.indexOf(marker)), pdf.indexOf(marker));
    expect(object).toContain(`/Length ${picture.standIn.length}\n`);
    expect(object).toContain("/Width 1920\n/Height 1080");
  });

  it.each([
    ["docx", composeDocx, "word/media/"],
    ["pptx", composePptx, "ppt/media/"],
  ] as const)("%s: the host's picture stays a stand-in, the page's is put in", { timeout: 60_000 }, async (_, compose, folder) => {
    const { bytes, pictures } = await compose(input);
    expect(pictures).toHaveLength(1);
    expect(pictures[0]).toMatchObject({ sessionId: "s", imageId: "img_0001" });
    const media = Object.entries(unzipSync(bytes)).filter(([path]) => path.startsWith(folder));
    const contents = media.map(([, data]) => text(data));
    expect(contents).toContain(text(pictures[0].standIn));
    expect(contents).toContain(text(wide.bytes!));
  });
});
