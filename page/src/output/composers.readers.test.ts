import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { generateDocument } from "./generateDocument";
import { composeOffThread } from "./offThread";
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
  files.slides = readers.writeFile(folder, "slides.pdf", (await composeOffThread("slides", input)).bytes);
  [files.docxPdf, files.pptxPdf] = readers.officeToPdf(folder, [files.docx, files.pptx]);
}, 300_000);

// Each case runs the readers (pdftotext, pdfinfo, unzip) as programs, which
// takes seconds on a busy machine.
describe("documents as their readers see them", { timeout: 60_000 }, () => {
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

  it.each([
    ["DOCX", "docx", "word/media/"],
    ["PPTX", "pptx", "ppt/media/"],
  ])("%s: the package holds each step picture byte for byte, and nothing smaller than a picture", async (_, format, folder) => {
    const media = (await readers.zipEntries(files[format])).filter((e) => e.startsWith(folder) && !e.endsWith("/"));
    const stored = await Promise.all(media.map((e) => readers.zipBytes(files[format], e)));
    for (const bytes of stored) expect(bytes.length).toBeGreaterThan(100);
    for (const picture of Object.values(input.images)) {
      expect(stored.some((bytes) => Buffer.from(bytes).equals(Buffer.from(picture.bytes!)))).toBe(true);
    }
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

// Contents that once broke a composer or a reader, each composed in all four
// outputs and read back. What a reader copies out must be what was typed.
const URL = `https://example.com/${"a1b2c3d4e5".repeat(2_000)}`;
const oneStepManual = (actions: string[]) => [
  { id: "c1", chapterTitle: "第1章", chapterGoal: "", steps: [step("手順1: 開く", "img_0002", { goal: "目的の文", actions })] },
];
const awkward = {
  "a 20,000-character URL in an action": fixtureInput({ chapters: oneStepManual([URL]) }),
  "a 20,000-character title": fixtureInput({ title: "表題".repeat(10_000), chapters: oneStepManual(["開く"]) }),
  "a 20,000-character header": fixtureInput({
    chapters: oneStepManual(["開く"]),
    templateSettings: fixtureTemplate({ headerText: "ヘッダー".repeat(5_000), footerText: "x".repeat(20_000) }),
  }),
  "NUL in the texts and a quote in a font name": fixtureInput({
    title: "表紙\u0000タイトル",
    chapters: oneStepManual(["クリック\u0000する"]),
    templateSettings: fixtureTemplate({ bodyFont: 'Font "Pro" & Co', headingFont: "見出し'体", coverFont: 'A"B' }),
  }),
  "a template out of range": fixtureInput({
    chapters: oneStepManual(["範囲外の設定"]),
    templateSettings: fixtureTemplate({
      docx: { ...fixtureTemplate().docx, bodyFontSize: -11, h1FontSize: 0, marginH: 400, marginV: 300, h2Color: "blue" },
      pptx: { ...fixtureTemplate().pptx, bodyFontSize: 0, imageAreaWidth: 40, stepTitleColor: "#12" },
      pageNumber: { ...fixtureTemplate().pageNumber, fontSize: -9, color: "red" },
    }),
  }),
};
type Awkward = keyof typeof awkward;
const awkwardFiles: Record<string, Record<"pdf" | "slides" | "docx" | "pptx" | "docxPdf" | "pptxPdf", string>> = {};

beforeAll(async () => {
  const folder = readers.scratchFolder();
  const office: string[] = [];
  for (const [n, [name, input]] of Object.entries(awkward).entries()) {
    const write = async (format: "pdf" | "docx" | "pptx", file: string) =>
      readers.writeFile(folder, file, (await generateDocument(format, input))!.bytes);
    const entry = {
      pdf: await write("pdf", `case${n}-document.pdf`),
      slides: readers.writeFile(folder, `case${n}-slides.pdf`, (await composeOffThread("slides", input)).bytes),
      docx: await write("docx", `case${n}-word.docx`),
      pptx: await write("pptx", `case${n}-presentation.pptx`),
    };
    office.push(entry.docx, entry.pptx);
    awkwardFiles[name] = { ...entry, docxPdf: "", pptxPdf: "" };
  }
  const pdfs = readers.officeToPdf(folder, office);
  Object.values(awkwardFiles).forEach((entry, n) => Object.assign(entry, { docxPdf: pdfs[2 * n], pptxPdf: pdfs[2 * n + 1] }));
}, 600_000);

const readable = (path: string) => readers.pdfInfo(path).pages;
/** The text without its whitespace and without the lines that are only a page number, which break into long texts. */
const unspaced = (path: string, page?: number) =>
  readers
    .pdfText(path, page)
    .split("\n")
    .filter((line) => !/^\s*\d+ ?\/ ?\d+\s*$/.test(line))
    .join("")
    .replace(/\s/g, "");

describe("awkward contents in every output", { timeout: 60_000 }, () => {
  it.each(Object.keys(awkward) as Awkward[])("%s: all four documents are written and read back", (name) => {
    const f = awkwardFiles[name];
    for (const path of [f.pdf, f.slides, f.docxPdf, f.pptxPdf]) expect(readable(path)).toBeGreaterThan(0);
  });

  it("the URL copies out whole and unchanged from every output", () => {
    const f = awkwardFiles["a 20,000-character URL in an action"];
    for (const path of [f.pdf, f.docxPdf]) {
      const text = unspaced(path);
      expect(text).toContain(URL);
      expect(text).not.toContain("\u200B");
    }
    // On slides it goes on over the step's slides: their text columns, read in order, hold it whole.
    for (const [path, column] of [
      [f.slides, { x: 560, y: 20, w: 375, h: 480 }],
      [f.pptxPdf, { x: 6.2 * 72 - 6, y: 0.6 * 72 - 6, w: 3.5 * 72 + 12, h: 4.525 * 72 + 12 }],
    ] as const) {
      const text = readers.pdfTextInArea(path, column).join("").replace(/\s/g, "");
      expect(text).toContain(URL);
      expect(text).not.toContain("\u200B");
    }
  });

  it("the long title copies out unchanged from the PDFs", () => {
    const f = awkwardFiles["a 20,000-character title"];
    for (const path of [f.pdf, f.slides]) expect(unspaced(path)).toContain("表題".repeat(10_000));
  });

  it("the Word document's page count is the one LibreOffice lays out", () => {
    const f = awkwardFiles["a 20,000-character URL in an action"];
    const pages = readable(f.docxPdf);
    expect(pages).toBeGreaterThan(3);
    // Numbering leaves out the one-page cover: the last page reads (pages - 1) / (pages - 1).
    expect(readers.pdfText(f.docxPdf, pages)).toMatch(new RegExp(`${pages - 1} ?/ ?${pages - 1}`));
  });

  it("NUL is dropped and quoted font names are escaped: every slide is well-formed XML", async () => {
    const f = awkwardFiles["NUL in the texts and a quote in a font name"];
    const slides = (await readers.zipEntries(f.pptx)).filter((e) => /^ppt\/slides\/slide\d+\.xml$/.test(e));
    for (const slide of slides) {
      const xml = await readers.zipText(f.pptx, slide);
      const parsed = new DOMParser().parseFromString(xml, "application/xml");
      expect(parsed.getElementsByTagName("parsererror"), slide).toHaveLength(0);
    }
    expect(await readers.zipText(f.pptx, "ppt/slides/slide1.xml")).toContain('typeface="A&quot;B"');
    for (const path of [f.pptxPdf, f.docxPdf, f.pdf]) {
      expect(unspaced(path, 1)).toContain("表紙タイトル");
      expect(unspaced(path)).toContain("クリックする");
    }
  });

  it("a template out of range composes within its editor's ranges", async () => {
    const f = awkwardFiles["a template out of range"];
    // Margins of 50 mm at most leave the action on the step page, in a size that reads.
    expect(readers.pdfInfo(f.pdf).pages).toBe(2);
    expect(unspaced(f.pdf, 2)).toContain("範囲外の設定");
    const xml = await readers.zipText(f.docx, "word/document.xml");
    expect(xml).toContain('w:left="2834"');
    expect(xml).not.toMatch(/<w:sz w:val="-?\d?"\/>/);
    expect(unspaced(f.docxPdf)).toContain("範囲外の設定");
    expect(unspaced(f.pptxPdf)).toContain("範囲外の設定");
  });
});
