import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { Chapter, Step } from "@/model/manual";
import { generateDocument } from "./generateDocument";
import { composeOffThread } from "./offThread";
import { filledText, formatDocumentDate, getOutputLabels, printedLines } from "./outputRules";
import { fixtureChapters, fixtureInput, fixturePath, step } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";
import { extremeTemplates, longChapters, longText, longTitleManual } from "./testdata/templateExtremes";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);
vi.mock("@/bridge", () => ({
  invoke: async (command: string, args: { filePath: string }) => {
    if (command !== "read_file_binary") throw new Error(`unexpected ${command}`);
    return new Uint8Array(readFileSync(args.filePath));
  },
}));

// The presentation and the slide-style preview of texts longer than any box,
// in the templates at the ends of the editor's ranges: every character of every
// goal, action and note on the step's slides, in order, the slides of a step
// marked k/n, every character of every title and of the headers and footers,
// and no box past the slide's edge or over a header or footer.

/** Goals of the widest lower-case letter, from a few lines of the text column to several slides of it. */
const wideLetters = (): Chapter[] => [
  {
    id: "wide",
    chapterTitle: "Wide letters",
    chapterGoal: "",
    steps: [400, 600, 800, 1000, 1200].map((n) => step(`Goal of ${n} m`, "img_0001", { goal: "m".repeat(n) })),
  },
];

const manuals: Record<string, () => { title?: string; chapters: Chapter[] }> = {
  "long texts": () => ({ chapters: longChapters() }),
  fixture: () => ({ chapters: fixtureChapters() }),
  "long titles": longTitleManual,
  "wide letters": () => ({ chapters: wideLetters() }),
};
// Headers and footers of several lines as typed, in the preview too, which shows them so.
const longBands = {
  ...extremeTemplates()[0].template,
  headerText: longText(600, "Header {title} {date} words"),
  footerText: longText(600, "Footer {date} words"),
};
const cases = [
  ...extremeTemplates().flatMap(({ name, template }) =>
    Object.entries(manuals).map(([manual, made]) => ({
      name: `${name} template, ${manual}`,
      input: fixtureInput({ ...made(), templateSettings: template }),
    })),
  ),
  { name: "long bands template, fixture", input: fixtureInput({ chapters: fixtureChapters(), templateSettings: longBands }) },
  // A header of eight lines, split by next-line characters as pasted from some programs.
  {
    name: "bands of next lines, fixture",
    input: fixtureInput({ chapters: fixtureChapters(), templateSettings: { ...longBands, headerText: Array.from({ length: 8 }, (_, i) => `Line ${i + 1}`).join("\u0085") } }),
  },
];
const files: Record<string, { pptx: string; slides: string }> = {};

beforeAll(async () => {
  const folder = readers.scratchFolder();
  for (const [n, { name, input }] of cases.entries()) {
    files[name] = {
      pptx: readers.writeFile(folder, `case${n}.pptx`, (await generateDocument("pptx", input))!.bytes),
      slides: readers.writeFile(folder, `case${n}-slides.pdf`, (await composeOffThread("slides", input)).bytes),
    };
  }
}, 300_000);

const unspaced = (text: string) => text.replace(/[\s\u0085]/g, "");
const RIGHT_TO_LEFT = /[\p{Script=Hebrew}\p{Script=Arabic}]/u;
const steps = (input: (typeof cases)[number]["input"]) => input.chapters.flatMap((chapter) => chapter.steps);

/** A step's texts as the slides print them, labels included, without their whitespace. */
function stepText(step: Step): string {
  const labels = getOutputLabels("ja");
  const actions = printedLines(step.actions);
  const notes = printedLines(step.notes);
  return unspaced(
    [
      step.goal ? `${labels.goal}: ${step.goal}` : "",
      actions.length > 0 ? `${labels.actions}:${actions.join("")}` : "",
      notes.length > 0 ? `${labels.notes}:${notes.join("")}` : "",
    ].join(""),
  );
}

/** The texts of the slides' bands as filled in, and whether a shape is one of them, a page number or a divider. */
function bandsOf(input: (typeof cases)[number]["input"]) {
  const t = input.templateSettings;
  // Compared without their whitespace: a band of several lines reads back with the breaks the slide writes.
  const texts = new Set([filledText(t.headerText, t.headerDateFormat, "ja", input.title), filledText(t.footerText, t.footerDateFormat, "ja", input.title)].map(unspaced));
  texts.delete("");
  return (s: readers.SlideShape) => s.kind === "line" || (s.kind === "rect" && (texts.has(unspaced(s.text)) || /^\d+( \/ \d+)?$/.test(s.text)));
}

/** A step's title box on a slide: the first box opening with the title's start that is no band. */
const titleOf = (shapes: readers.SlideShape[], step: Step, band: (s: readers.SlideShape) => boolean) =>
  shapes.find((s) => s.kind === "rect" && !band(s) && s.text.startsWith(step.stepTitle.slice(0, 40)));

/** The marks of a step's titles: "(1/3)" … "(3/3)", or a single unmarked title. */
const marks = (count: number) => (count === 1 ? [""] : Array.from({ length: count }, (_, k) => `(${k + 1}/${count})`));

// One run of the readers per case takes seconds on a busy machine.
describe("every text of every step on its slides", { timeout: 60_000 }, () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s: the presentation", (name, { input }) => {
    const slides = readers.slideShapes(files[name].pptx);
    const band = bandsOf(input);
    for (const step of steps(input)) {
      const own = slides.filter((shapes) => titleOf(shapes, step, band));
      expect(own.length, step.stepTitle.slice(0, 40)).toBeGreaterThan(0);
      const titles = own.map((shapes) => unspaced(titleOf(shapes, step, band)!.text));
      // Each slide's title box shows the same part of the title, then its mark; the rest of a long title opens the texts.
      const head = titles[0].slice(0, titles[0].length - marks(own.length)[0].length);
      expect(titles).toEqual(marks(own.length).map((mark) => head + mark));
      // The text boxes are the step's tall boxes other than its title.
      const texts = own.flatMap((shapes) => shapes.filter((s) => s.kind === "rect" && s.h > 0.45 && s !== titleOf(shapes, step, band) && !band(s)).map((s) => s.text));
      expect(head + unspaced(texts.join("")), step.stepTitle.slice(0, 40)).toBe(unspaced(step.stepTitle) + stepText(step));
    }
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: every title and band whole in the presentation", (name, { input }) => {
    const slides = readers.slideShapes(files[name].pptx);
    const band = bandsOf(input);
    const date = formatDocumentDate(input.templateSettings.cover.dateFormat, "ja");
    // The deck's texts in order, bands and the cover's date aside: a title continued over slides reads on unbroken.
    const read = unspaced(slides.flatMap((shapes) => shapes.filter((s) => !band(s) && s.text !== date).map((s) => s.text)).join(""));
    for (const title of [input.title, ...input.chapters.map((chapter) => chapter.chapterTitle)]) expect(read.includes(unspaced(title)), title.slice(0, 40)).toBe(true);
    const t = input.templateSettings;
    for (const text of [filledText(t.headerText, t.headerDateFormat, "ja", input.title), filledText(t.footerText, t.footerDateFormat, "ja", input.title)]) {
      if (text) expect(slides.slice(1).every((shapes) => shapes.some((s) => unspaced(s.text) === unspaced(text)))).toBe(true);
    }
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: the slide-style preview", (name, { input }) => {
    const t = input.templateSettings;
    const top = t.headerText ? 36 : 20;
    // Each page between the header's margin and the footer's: a step's title, then its text column beside the picture.
    const contents = readers.pdfTextInArea(files[name].slides, { x: 0, y: top, w: 960, h: 500 - top }).map(unspaced);
    const pages = readers.pdfTextInArea(files[name].slides, { x: 0, y: 0, w: 960, h: 540 }).map(unspaced);
    const stepPages = new Set<number>();
    for (const step of steps(input)) {
      const own = contents.flatMap((page, i) => (page.startsWith(unspaced(step.stepTitle).slice(0, 30)) ? [i] : []));
      expect(own.length, step.stepTitle.slice(0, 40)).toBeGreaterThan(0);
      own.forEach((page) => stepPages.add(page));
      // Every page shows the same part of the title and its mark; the rest of a long title opens the texts.
      const mark = marks(own.length);
      const head = own.length > 1 ? contents[own[0]].slice(0, contents[own[0]].indexOf(mark[0])) : "";
      own.forEach((page, k) => expect(contents[page].startsWith(head + mark[k]), `${step.stepTitle.slice(0, 40)} ${mark[k]}`).toBe(true));
      // Poppler reads lines of right-to-left text in an order of its own; their order is the PDF layout's concern.
      if (RIGHT_TO_LEFT.test(stepText(step))) continue;
      const texts = own.map((page, k) => contents[page].slice(head.length + mark[k].length)).join("");
      expect(head + texts, step.stepTitle.slice(0, 40)).toBe(unspaced(step.stepTitle) + stepText(step));
    }
    // Every other page is the cover's or a chapter's, their titles whole in order: nothing else ran over onto a page of its own.
    const date = unspaced(formatDocumentDate(t.cover.dateFormat, "ja"));
    const titlePages = contents.filter((_, i) => !stepPages.has(i)).map((page) => page.replace(date, ""));
    for (const page of titlePages) expect(page).not.toBe("");
    const titles = [...(t.showCoverPage ? [input.title] : []), ...input.chapters.map((chapter) => chapter.chapterTitle)];
    expect(titlePages.join("")).toBe(unspaced(titles.join("")));
    // The header and the footer, as typed, on every page.
    for (const band of [t.headerText, t.footerText].filter(Boolean)) for (const page of pages) expect(page).toContain(unspaced(band));
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: every box inside the slide, none over a header or footer", (name, { input }) => {
    const slides = readers.slideShapes(files[name].pptx);
    const band = bandsOf(input);
    const tolerance = 1e-3;
    for (const [n, shapes] of slides.entries()) {
      for (const s of shapes) {
        const where = `slide ${n + 1}: ${s.kind} "${s.text.slice(0, 30)}"`;
        expect(s.x, where).toBeGreaterThanOrEqual(-tolerance);
        expect(s.y, where).toBeGreaterThanOrEqual(-tolerance);
        expect(s.x + s.w, where).toBeLessThanOrEqual(10 + tolerance);
        expect(s.y + s.h, where).toBeLessThanOrEqual(5.625 + tolerance);
      }
      // A text box beside the picture is wide enough to read; one that would not be spans the slide.
      for (const s of shapes.filter((shape) => shape.kind === "rect" && shape.h > 0.45)) expect(s.w, `slide ${n + 1}`).toBeGreaterThanOrEqual(2);
      // The bands: header, footer and page-number boxes, and the dividers.
      const bands = shapes.filter(band);
      for (const s of shapes.filter((shape) => !bands.includes(shape))) {
        for (const band of bands) {
          const overlaps = s.y < band.y + band.h - tolerance && band.y < s.y + s.h - tolerance;
          expect(overlaps, `slide ${n + 1}: ${s.kind} "${s.text.slice(0, 30)}" over the band "${band.text}" at ${band.y}`).toBe(false);
        }
      }
    }
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: one media part a picture, however many slides show it, every relationship resolved", async (name, { input }) => {
    const out = execFileSync("python3", [fixturePath("packageCheck.py"), files[name].pptx, "ja-JP", "ja-JP"], { encoding: "utf8", timeout: 60_000 });
    expect((JSON.parse(out) as { problems: string[] }).problems).toEqual([]);
    const media = (await readers.zipEntries(files[name].pptx)).filter((e) => e.startsWith("ppt/media/"));
    const pictures = new Set(steps(input).filter((step) => input.images[step.imageId]).map((step) => step.imageId));
    // The cover's logo is one more, when the test's page can decode it.
    expect(media.length).toBeGreaterThanOrEqual(pictures.size);
    expect(media.length).toBeLessThanOrEqual(pictures.size + (input.templateSettings.logoPath ? 1 : 0));
  });
});
