import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { generateDocument } from "./generateDocument";
import { generateSlidePdf } from "./slidePdf";
import { fixtureInput, fixturePath, fixtureTemplate, step } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);
vi.mock("@/bridge", () => ({
  invoke: async (command: string, args: { filePath: string }) => {
    if (command !== "read_file_binary") throw new Error(`unexpected ${command}`);
    return new Uint8Array(readFileSync(args.filePath));
  },
}));

// One manual, composed once per format: the cover shown but not counted, a
// header with both tokens, a footer, dividers, a logo, a chapter without steps.
const input = fixtureInput({
  templateSettings: fixtureTemplate({
    headerText: "{title} ヘッダー {date}",
    footerText: "フッター $& $1",
    headerDivider: true,
    footerDivider: true,
    logoPath: fixturePath("logo.png"),
    headerDateFormat: "ja",
  }),
});
const files: Record<string, string> = {};

beforeAll(async () => {
  const folder = readers.scratchFolder();
  // Distinct names: LibreOffice names each PDF after its source.
  for (const [format, name] of [["pdf", "document"], ["docx", "word"], ["pptx", "presentation"]] as const) {
    const document = await generateDocument(format, input);
    files[format] = readers.writeFile(folder, `${name}.${format}`, document!.bytes);
  }
  files.slides = readers.writeFile(folder, "slides.pdf", (await generateSlidePdf(input)).bytes);
  [files.docxPdf, files.pptxPdf] = readers.officeToPdf(folder, [files.docx, files.pptx]);
}, 300_000);

describe("documents as their readers see them", () => {
  it("PDF: A4, a cover and one page per step, the font embedded, texts and numbers in place", () => {
    expect(readers.pdfInfo(files.pdf)).toEqual({ pages: 4, pageSize: "595.28 x 841.89" });
    expect(readers.pdfFonts(files.pdf)).toMatch(/NotoSansJP-Regular.*TrueType.*yes/);
    // The cover title and the headings are bold in the default template.
    expect(readers.pdfFonts(files.pdf)).toMatch(/NotoSansJP-Bold.*TrueType.*yes/);
    const cover = readers.pdfText(files.pdf, 1);
    expect(cover).toContain("操作マニュアル Sample");
    expect(cover).toContain("操作マニュアル Sample ヘッダー");
    expect(cover).not.toMatch(/\d \/ \d/);
    const first = readers.pdfText(files.pdf, 2);
    expect(first).toContain("第1章 ログイン");
    expect(first).toContain("アプリの起動方法を理解する");
    expect(first).toContain("Wait for the splash screen");
    expect(first).toContain("フッター $& $1");
    expect(first).toMatch(/1 ?\/ ?3/);
    expect(first).toMatch(/ヘッダー \d{4}年\d{1,2}月\d{1,2}日/);
    expect(readers.pdfText(files.pdf, 4)).toContain("手順3: 設定を開く");
  });

  it("slide PDF: 960 x 540, cover, a grey page per chapter, a page per step, every page numbered", () => {
    expect(readers.pdfInfo(files.slides)).toEqual({ pages: 7, pageSize: "960 x 540" });
    expect(readers.pdfFonts(files.slides)).toMatch(/NotoSansJP.*yes/);
    expect(readers.pdfText(files.slides, 1)).toContain("1 / 7");
    expect(readers.pdfText(files.slides, 1)).toContain("{title} ヘッダー {date}");
    expect(readers.pdfText(files.slides, 5)).toContain("Chapter 2: Empty");
  });

  it("DOCX: LibreOffice lays out a cover and one page per step on A4", async () => {
    const { pages, pageSize } = readers.pdfInfo(files.docxPdf);
    expect(pages).toBe(4);
    expect(pageSize).toMatch(/^595\.3\d* x 841\.89/);
    expect(readers.pdfText(files.docxPdf, 2)).toMatch(/1 ?\/ ?3/);
    expect(readers.pdfText(files.docxPdf)).toContain("アプリの起動方法を理解する");
    const xml = await readers.zipText(files.docx, "word/document.xml");
    expect(xml.match(/<w:pgSz w:w="11906" w:h="16838"/g)).toHaveLength(2);
    expect(xml).toContain('<w:pgNumType w:start="1"/>');
    const footers = await Promise.all(
      (await readers.zipEntries(files.docx)).filter((e) => /word\/footer\d*\.xml/.test(e)).map((e) => readers.zipText(files.docx, e)),
    );
    expect(footers.join("")).toMatch(/SECTIONPAGES/);
    expect(footers.join("")).toMatch(/PAGE/);
  });

  // Step 2's screenshot is 16:9 and colourful; rendered at 72 dpi one point is one pixel.
  it.each([
    // 160 mm wide in a box of 160 x 90 mm.
    ["DOCX", () => files.docxPdf, 3, (90 / 25.4) * 72],
    // 5.7 in wide, the whole width of the image column.
    ["PPTX", () => files.pptxPdf, 4, 5.7 * (9 / 16) * 72],
  ])("%s: LibreOffice shows the screenshot at its full height", (_, pdf, page, expectedRows) => {
    expect(readers.colourfulRows(pdf(), page, 72, 100)).toBeGreaterThanOrEqual(0.8 * expectedRows);
  });

  it("PPTX: 16:9 slides, cover, chapter slides even for an empty chapter, one per step", async () => {
    expect(readers.pdfInfo(files.pptxPdf).pages).toBe(7);
    const presentation = await readers.zipText(files.pptx, "ppt/presentation.xml");
    expect(presentation).toMatch(/<p:sldSz cx="9144000" cy="5143500"/);
    const slides = (await readers.zipEntries(files.pptx)).filter((e) => /^ppt\/slides\/slide\d+\.xml$/.test(e));
    expect(slides).toHaveLength(7);
    expect(readers.pdfText(files.pptxPdf, 2)).toMatch(/1 ?\/ ?6/);
  });
});
