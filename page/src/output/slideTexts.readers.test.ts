import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { Chapter, Step } from "@/model/manual";
import { generateDocument } from "./generateDocument";
import { composeOffThread } from "./offThread";
import { getOutputLabels, printedLines } from "./outputRules";
import { fixtureChapters, fixtureInput, fixturePath } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";
import { extremeTemplates, longChapters } from "./testdata/templateExtremes";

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
// marked k/n, and no box past the slide's edge or over a header or footer.

const manuals: Record<string, () => Chapter[]> = { "long texts": longChapters, fixture: fixtureChapters };
const cases = extremeTemplates().flatMap(({ name, template }) =>
  Object.entries(manuals).map(([manual, chapters]) => ({
    name: `${name} template, ${manual}`,
    input: fixtureInput({ chapters: chapters(), templateSettings: template }),
  })),
);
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

const unspaced = (text: string) => text.replace(/\s/g, "");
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

/** The marks of a step's titles: "(1/3)" … "(3/3)", or a single unmarked title. */
const marks = (count: number) => (count === 1 ? [""] : Array.from({ length: count }, (_, k) => `(${k + 1}/${count})`));

// One run of the readers per case takes seconds on a busy machine.
describe("every text of every step on its slides", { timeout: 60_000 }, () => {
  it.each(cases.map((c) => [c.name, c] as const))("%s: the presentation", (name, { input }) => {
    const slides = readers.slideShapes(files[name].pptx);
    const titleOf = (shapes: readers.SlideShape[], step: Step) => shapes.find((s) => Math.abs(s.h - 0.4) < 1e-3 && s.text.startsWith(step.stepTitle));
    for (const step of steps(input)) {
      const own = slides.filter((shapes) => titleOf(shapes, step));
      expect(own.length, step.stepTitle).toBeGreaterThan(0);
      expect(own.map((shapes) => unspaced(titleOf(shapes, step)!.text.slice(step.stepTitle.length)))).toEqual(marks(own.length));
      // The text boxes are the step's tall boxes; the title and the bands are one line high.
      const texts = own.flatMap((shapes) => shapes.filter((s) => s.kind === "rect" && s.h > 0.45).map((s) => s.text));
      expect(unspaced(texts.join("")), step.stepTitle).toBe(stepText(step));
    }
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: the slide-style preview", (name, { input }) => {
    const top = input.templateSettings.headerText ? 36 : 20;
    // The text column, 363 points wide from x 567, between the header's margin and the footer's.
    const columns = readers.pdfTextInArea(files[name].slides, { x: 560, y: top, w: 375, h: 500 - top });
    const pages = readers.pdfTextInArea(files[name].slides, { x: 0, y: 0, w: 960, h: 540 }).map(unspaced);
    let stepPages = 0;
    for (const step of steps(input)) {
      const own = pages.flatMap((page, i) => (page.includes(unspaced(step.stepTitle)) ? [i] : []));
      expect(own.length, step.stepTitle).toBeGreaterThan(0);
      own.forEach((page, k) => expect(pages[page]).toContain(unspaced(step.stepTitle) + marks(own.length)[k]));
      stepPages += own.length;
      // Poppler reads lines of right-to-left text in an order of its own; their order is the PDF layout's concern.
      if (RIGHT_TO_LEFT.test(stepText(step))) continue;
      expect(unspaced(own.map((page) => columns[page]).join("")), step.stepTitle).toBe(stepText(step));
    }
    // Nothing ran over onto a page of its own: the cover, a page per chapter, the step pages.
    expect(pages).toHaveLength(1 + input.chapters.length + stepPages);
  });

  it.each(cases.map((c) => [c.name, c] as const))("%s: every box inside the slide, none over a header or footer", (name) => {
    const slides = readers.slideShapes(files[name].pptx);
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
      // The bands: header, footer and page-number boxes, a line high and the slide's width, and the dividers.
      const bands = shapes.filter((s) => s.kind === "line" || (s.kind === "rect" && Math.abs(s.h - 0.28) < tolerance && Math.abs(s.w - 9.4) < tolerance));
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
