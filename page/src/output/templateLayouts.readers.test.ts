import { beforeAll, describe, expect, it, vi } from "vitest";
import { pngDataUrl, pngSize } from "@/model/imageGeometry";
import { composeOffThread } from "./offThread";
import { normalizeTemplate } from "./normalizeTemplate";
import { filledText } from "./outputRules";
import { buildDocDefinition } from "./pdfDocument";
import type { ComposerInput } from "./composerInput";
import type { LogoOutcome } from "./logo";
import { fixtureChapters, fixtureInput, pngBytes, step } from "./testdata/fixtureManual";
import { extremeTemplates, longChapters, longText } from "./testdata/templateExtremes";
import * as readers from "./testdata/readers";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);

// The logo is handed over read, as the export dialog hands it: the test's
// document has no canvas to decode it with.
const logoBytes = pngBytes("logo.png");
const LOGO = { image: { dataUrl: pngDataUrl(logoBytes), size: pngSize(logoBytes)! }, leftOut: false };
// Two words, each wider than the text area at the largest title size.
const TITLE = "Monatsbericht Qualitätssicherung";
const RIGHT_TO_LEFT = /[\p{Script=Hebrew}\p{Script=Arabic}]/u;
// Japanese full stops and commas may hang past the line's end, as Japanese typesetting has them.
const HANGING = /^[、。，．]+$/;
const PT_PER_TWIP = 1 / 20;
const EMU_PER_TWIP = 635;
/** Pages rendered to find the pictures: the cover and the first steps. */
const RENDERED_PAGES = 6;

type Format = "PDF" | "DOCX";
interface Case {
  input: ComposerInput;
  /** The body's area on the page, in points from the top left corner. */
  area: { left: number; right: number; top: number; bottom: number };
  /** The PDF the reader sees: ours, or LibreOffice's rendering of the Word file. */
  pdf: string;
  docx?: string;
}
const cases: Record<string, Record<Format, Case>> = {};

/** The body area the Word file's section declares. */
async function sectionArea(docx: string): Promise<Case["area"]> {
  const xml = await readers.zipText(docx, "word/document.xml");
  const size = /<w:pgSz w:w="(\d+)" w:h="(\d+)"/.exec(xml)!;
  const margin = (side: string) => Number(new RegExp(`<w:pgMar[^>]* w:${side}="(\\d+)"`).exec(xml)![1]) * PT_PER_TWIP;
  const [width, height] = [Number(size[1]) * PT_PER_TWIP, Number(size[2]) * PT_PER_TWIP];
  return { left: margin("left"), right: width - margin("right"), top: margin("top"), bottom: height - margin("bottom") };
}

beforeAll(async () => {
  const folder = readers.scratchFolder();
  const words: string[] = [];
  for (const [n, { name, template }] of extremeTemplates().entries()) {
    const input = fixtureInput({ title: TITLE, chapters: longChapters(), templateSettings: template });
    const logo: LogoOutcome = template.logoPath ? LOGO : { leftOut: false };
    const pdf = readers.writeFile(folder, `case${n}.pdf`, (await composeOffThread("pdf", input, { logo })).bytes);
    const docx = readers.writeFile(folder, `case${n}-word.docx`, (await composeOffThread("docx", input, { logo })).bytes);
    words.push(docx);
    const [left, top, right, bottom] = buildDocDefinition(input, logo.image).pageMargins as number[];
    const page = readers.pdfWords(pdf).pages[0];
    cases[name] = {
      PDF: { input, pdf, area: { left, top, right: page.width - right, bottom: page.height - bottom } },
      DOCX: { input, pdf: "", docx, area: await sectionArea(docx) },
    };
  }
  readers.officeToPdf(folder, words).forEach((pdf, n) => (Object.values(cases)[n].DOCX.pdf = pdf));
}, 600_000);

// Readers may give an accented letter back as its letter and accent.
const unspaced = (text: string) => text.replace(/[\s\u200B]/g, "").normalize("NFC");

/** The texts the manual prints, as a reader gives them back: without spaces, and from LibreOffice without right-to-left text. */
function printedTexts(input: ComposerInput, format: Format): string[] {
  const texts = [input.title];
  // A chapter without steps prints nothing.
  for (const chapter of input.chapters.filter((c) => c.steps.length > 0)) {
    texts.push(chapter.chapterTitle);
    for (const s of chapter.steps) texts.push(s.stepTitle, s.goal, ...s.actions, ...s.notes);
  }
  // LibreOffice shows right-to-left text in its own order, which is not the order written.
  return texts.filter((text) => format === "PDF" || !RIGHT_TO_LEFT.test(text)).map(unspaced);
}

/** The header and footer texts as each page prints them. */
function bandTexts(input: ComposerInput): string[] {
  const t = normalizeTemplate(input.templateSettings);
  return [filledText(t.headerText, t.headerDateFormat, "ja", input.title), filledText(t.footerText, t.footerDateFormat, "ja", input.title)]
    .filter(Boolean)
    .map(unspaced);
}

/** The coloured pixels of the first `pages` pages (pictures and logos) lie inside the body's area and under no word. */
function expectPicturesInBody({ pdf, area }: Case, pages: number) {
  const { left, right, top, bottom } = area;
  const { words } = readers.pdfWords(pdf);
  let drawn = 0;
  for (let page = 1; page <= pages; page++) {
    const { span, underBoxes } = readers.colouredPixels(pdf, page, words.filter((w) => w.page === page));
    if (span.xMax < 0) continue;
    drawn += 1;
    expect(underBoxes, `page ${page}`).toBe(0);
    expect(span.xMin, `page ${page}`).toBeGreaterThanOrEqual(left - 2);
    expect(span.xMax, `page ${page}`).toBeLessThanOrEqual(right + 2);
    expect(span.yMin, `page ${page}`).toBeGreaterThanOrEqual(top - 2);
    expect(span.yMax, `page ${page}`).toBeLessThanOrEqual(bottom + 2);
  }
  expect(drawn).toBeGreaterThan(0);
}

const table = extremeTemplates().flatMap(({ name }) => (["PDF", "DOCX"] as const).map((format) => [name, format] as const));

describe.each(table)("the long manual in the %s template, %s", { timeout: 120_000 }, (name, format) => {
  const c = () => cases[name][format];

  it("holds every text of the manual, whole, and every header and footer with all its tokens", () => {
    const bands = bandTexts(c().input);
    // The lines that are only a page number go; a long text runs on over
    // pages, and the bands between its parts are taken out.
    const reading = format === "PDF" ? readers.pdfDrawnText(c().pdf) : readers.pdfText(c().pdf);
    const lines = reading.split("\n").filter((line) => !/^\s*\d+ ?\/ ?\d+\s*$/.test(line));
    let body = unspaced(lines.join(""));
    for (let page = 1; page <= 3; page++) {
      const text = unspaced(readers.pdfText(c().pdf, page));
      for (const band of bands) expect(text, `page ${page}`).toContain(band);
    }
    for (const band of bands) body = body.split(band).join("");
    const missing = printedTexts(c().input, format).filter((text) => !body.includes(text));
    expect(missing.map((text) => text.slice(0, 40))).toEqual([]);
  });

  it("keeps the cover to its one page and breaks the cover title between its words", () => {
    expect(unspaced(readers.pdfText(c().pdf, 2))).toContain(unspaced(c().input.chapters[0].chapterTitle));
    // The title's words are the cover's largest.
    const cover = readers.pdfWords(c().pdf).words.filter((word) => word.page === 1);
    const tallest = Math.max(...cover.map((w) => w.yMax - w.yMin));
    expect(cover.filter((w) => w.yMax - w.yMin > tallest * 0.9).map((w) => w.text)).toEqual(TITLE.split(" "));
  });

  it("keeps every word inside the page's text width, and the body's words off the header and the footer", () => {
    const { left, right, top, bottom } = c().area;
    const { words } = readers.pdfWords(c().pdf);
    const outside = words.filter((w) => w.xMin < left - 1 || w.xMax > right + (HANGING.test(w.text) ? w.xMax - w.xMin : 1));
    // A word is in the body or in a band, never across the edge between
    // them; at a line spacing under single its glyphs stand a little out of their line.
    const reach = (w: readers.PdfWord) => Math.max(1, (w.yMax - w.yMin) / 4);
    const across = words.filter((w) => (w.yMin < top - reach(w) && w.yMax > top + 1) || (w.yMin < bottom - 1 && w.yMax > bottom + reach(w)));
    expect(outside.slice(0, 5)).toEqual([]);
    expect(across.slice(0, 5), JSON.stringify(c().area)).toEqual([]);
  });

  it("draws the logo and the pictures inside the body's area and over no text", () => {
    expectPicturesInBody(c(), RENDERED_PAGES);
  });

  it.runIf(format === "DOCX")("declares every picture no larger than the section's text area", async () => {
    const { left, right, top, bottom } = c().area;
    const xml = await readers.zipText(c().docx!, "word/document.xml");
    const extents = [...xml.matchAll(/<wp:extent cx="(\d+)" cy="(\d+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);
    expect(extents.length).toBeGreaterThan(0);
    const emu = (pt: number) => (pt / PT_PER_TWIP) * EMU_PER_TWIP;
    for (const [cx, cy] of extents) {
      expect(cx).toBeLessThanOrEqual(emu(right - left) + 1);
      expect(cy).toBeLessThanOrEqual(emu(bottom - top) + 1);
    }
  });
});

// A header and a footer of thousands of characters, at both ends of the
// editor's ranges: every character on every page, in a band that leaves the
// steps at least half the page.
describe("long headers and footers", () => {
  const bandCases: Record<string, Record<Format, Case>> = {};

  beforeAll(async () => {
    const folder = readers.scratchFolder();
    const words: string[] = [];
    const names: string[] = [];
    const ends = Object.fromEntries(extremeTemplates().map(({ name, template }) => [name, template]));
    for (const template of ["minimum", "maximum"]) {
      for (const length of [8000, 20000]) {
        const name = `${template} ${length}`;
        const templateSettings = {
          ...ends[template],
          logoPath: "",
          headerText: longText(length, "{title} 社外秘 {date} Confidential"),
          footerText: longText(length, "Footer {date} — {title} rev."),
        };
        const input = fixtureInput({ title: "Guide", chapters: fixtureChapters(), templateSettings });
        const none: LogoOutcome = { leftOut: false };
        const pdf = readers.writeFile(folder, `bands${names.length}.pdf`, (await composeOffThread("pdf", input, { logo: none })).bytes);
        const docx = readers.writeFile(folder, `bands${names.length}-word.docx`, (await composeOffThread("docx", input, { logo: none })).bytes);
        words.push(docx);
        names.push(name);
        const [left, top, right, bottom] = buildDocDefinition(input).pageMargins as number[];
        const page = readers.pdfWords(pdf).pages[0];
        bandCases[name] = {
          PDF: { input, pdf, area: { left, top, right: page.width - right, bottom: page.height - bottom } },
          DOCX: { input, pdf: "", docx, area: await sectionArea(docx) },
        };
      }
    }
    readers.officeToPdf(folder, words).forEach((pdf, n) => (bandCases[names[n]].DOCX.pdf = pdf));
  }, 600_000);

  describe.each(
    [
      ["minimum", 8000],
      ["maximum", 8000],
      ["minimum", 20000],
      ["maximum", 20000],
    ].flatMap(([template, length]) => (["PDF", "DOCX"] as const).map((format) => [template, length, format] as const)),
  )("in the %s template, a header and a footer of %i characters, %s", { timeout: 120_000 }, (template, length, format) => {
    const name = `${template} ${length}`;
    const c = () => bandCases[name][format];

    it("prints every character of both on every page, inside the bands", () => {
      const { top, bottom } = c().area;
      const [header, footer] = bandTexts(c().input);
      const { width, height } = readers.pdfWords(c().pdf).pages[0];
      // poppler leaves words out of a page this full of text; read each band's area on its own.
      const headers = readers.pdfTextInArea(c().pdf, { x: 0, y: 0, w: width, h: top });
      const footers = readers.pdfTextInArea(c().pdf, { x: 0, y: bottom, w: width, h: height - bottom });
      expect(headers.length).toBeGreaterThan(1);
      headers.forEach((text, page) => expect(unspaced(text).includes(header), `header of page ${page + 1}`).toBe(true));
      footers.forEach((text, page) => expect(unspaced(text).includes(footer), `footer of page ${page + 1}`).toBe(true));
    });

    it("keeps the bands to a quarter of the page each, and the steps whole in the rest", () => {
      const { top, bottom } = c().area;
      const { pages, words } = readers.pdfWords(c().pdf);
      expect(top).toBeLessThanOrEqual(pages[0].height / 4 + 0.1);
      expect(pages[0].height - bottom).toBeLessThanOrEqual(pages[0].height / 4 + 0.1);
      const outside = words.filter((w) => w.xMin < -1 || w.yMin < -1 || w.xMax > pages[w.page - 1].width + 1 || w.yMax > pages[w.page - 1].height + 1);
      expect(outside.slice(0, 5)).toEqual([]);
      const body = unspaced(readers.pdfTextInArea(c().pdf, { x: 0, y: top, w: pages[0].width, h: bottom - top }).join(""));
      const missing = printedTexts(c().input, format).filter((text) => !body.includes(text));
      expect(missing).toEqual([]);
    });

    it("draws the pictures inside the body's area and over no text", () => {
      expectPicturesInBody(c(), readers.pdfInfo(c().pdf).pages);
    });
  });
});

// Letters of the right-to-left scripts are in no face and print as boxes;
// they and what stands around them must come back in the order written.
describe("right-to-left text in the PDF", { timeout: 60_000 }, () => {
  const ACTIONS = ["עם(English 123)", "العربية «نص» مع English 123", "「مرحبا بالعالم」を選ぶ"];
  let words: readers.PdfWord[] = [];
  let text = "";
  beforeAll(async () => {
    const chapters = [{ id: "c", chapterTitle: "章", chapterGoal: "", steps: [step("手順", "", { actions: ACTIONS })] }];
    const input = fixtureInput({ chapters, templateSettings: { ...fixtureInput().templateSettings, showCoverPage: false } });
    const pdf = readers.writeFile(readers.scratchFolder(), "rtl.pdf", (await composeOffThread("pdf", input, { logo: { leftOut: false } })).bytes);
    words = readers.pdfWords(pdf).words;
    text = unspaced(readers.pdfDrawnText(pdf));
  }, 60_000);

  it.each([
    ["Latin letters, digits and brackets joined to a Hebrew word", ACTIONS[0]],
    ["guillemets around an Arabic word, before English", ACTIONS[1]],
    ["Japanese brackets around an Arabic phrase", ACTIONS[2]],
  ])("%s keep their order", (_, expected) => {
    expect(text).toContain(unspaced(expected));
  });

  it("Japanese brackets stay around the Arabic phrase they enclose", () => {
    const [open, close] = ["「", "」"].map((bracket) => words.find((w) => w.text.includes(bracket))!);
    // Each with the word of the phrase it stands by, the opening one on the left.
    expect(close.xMin).toBeGreaterThan(open.xMax);
  });
});
