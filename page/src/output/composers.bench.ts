// Composing a 100-step manual with one 1920 x 1080 picture a step, each
// format through its composer and, beside it, the bare library given the same
// content: the composer's time over the library's is its own overhead. Each
// composer run also prints the longest stretch the script thread was blocked,
// and at the end each composer's median time is printed over its library's.
//   npx vitest bench --run src/output/composers.bench.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Document, ImageRun, Packer, Paragraph, TextRun } from "docx";
import PptxGenJS from "pptxgenjs";
import { afterAll, bench, describe, vi } from "vitest";
import { defaultSettings } from "@/model/settings";
import type { Chapter } from "@/model/manual";
import type { ComposerInput } from "./composerInput";
import { generateDocument } from "./generateDocument";
import { ensurePdfFonts, loadPdfMake, PDF_FONT } from "./pdfLibrary";
import { step } from "./testdata/fixtureManual";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);

const folder = mkdtempSync(join(tmpdir(), "qv-bench-"));
const picturePath = join(folder, "frame.png");
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080", "-frames:v", "1", picturePath]);
const picture = `data:image/png;base64,${readFileSync(picturePath).toString("base64")}`;
const STEPS = 100;

const chapters: Chapter[] = Array.from({ length: 10 }, (_, c) => ({
  id: `c${c}`,
  chapterTitle: `第${c + 1}章 操作`,
  chapterGoal: "",
  steps: Array.from({ length: STEPS / 10 }, (_, s) =>
    step(`手順${c * 10 + s + 1}: ボタンを押す`, `img_${c * 10 + s}`, {
      goal: "画面の使い方を理解する",
      actions: ["メニューを開く", "項目を選ぶ", "Click OK"],
      notes: ["設定は後で変更できます"],
    }),
  ),
}));
const imageDataUrls = Object.fromEntries(chapters.flatMap((c) => c.steps).map((s) => [s.imageId, picture]));
const input: ComposerInput = { title: "ベンチマーク", chapters, imageDataUrls, templateSettings: defaultSettings().template, outputLanguage: "ja" };
const allSteps = chapters.flatMap((c) => c.steps);

const timings: Record<string, number[]> = {};

/** The work, its time noted under the label for the closing ratios. */
const timed = (label: string, work: () => Promise<unknown>) => async () => {
  const started = performance.now();
  await work();
  (timings[label] ??= []).push(performance.now() - started);
};

const median = (values: number[] = []) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

afterAll(() => {
  for (const [format, floor] of [["pdf", "bare pdfmake"], ["docx", "bare docx"], ["pptx", "bare PptxGenJS"]]) {
    const own = median(timings[`${format} composer`]);
    const bare = median(timings[floor]);
    console.log(`[bench] ${format}: composer ${own.toFixed(0)} ms, ${floor} ${bare.toFixed(0)} ms, ratio ${(own / bare).toFixed(2)}x`);
  }
});

/** Runs the work while a timer ticks every millisecond; prints the longest gap between ticks. */
async function withBlockWatch(label: string, work: () => Promise<unknown>) {
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 1);
  const started = performance.now();
  await work();
  clearInterval(timer);
  longest = Math.max(longest, performance.now() - last);
  console.log(`[bench] ${label}: ${(performance.now() - started).toFixed(0)} ms, longest block ${longest.toFixed(0)} ms`);
}

const composer = (format: "pdf" | "docx" | "pptx") =>
  timed(`${format} composer`, () =>
    withBlockWatch(`${format} composer`, async () => {
      const document = await generateDocument(format, input);
      writeFileSync(join(folder, `manual.${format}`), document!.bytes);
    }),
  );

const options = { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 };

describe("PDF", () => {
  bench("composer", composer("pdf"), {
    ...options,
    setup: async () => {
      await ensurePdfFonts();
    },
  });
  bench(
    "bare pdfmake",
    timed("bare pdfmake", async () => {
      const pdfMake = await loadPdfMake();
      // pdfmake writes its layout into the lists it is given: it gets copies,
      // so the manual the other cases compose stays as it was.
      const content = allSteps.flatMap((s, i) => [
        // Bold, as the composer's headings are: the library then embeds the bold face too.
        { text: s.stepTitle, fontSize: 16, bold: true, ...(i > 0 ? { pageBreak: "before" } : {}) },
        { image: picture, width: 453 },
        { text: s.goal },
        { ul: [...s.actions] },
        { ul: [...s.notes] },
      ]);
      const bytes = await pdfMake.createPdf({ content, defaultStyle: { font: PDF_FONT } }).getBuffer();
      writeFileSync(join(folder, "bare.pdf"), bytes);
    }),
    { ...options, setup: async () => void (await ensurePdfFonts()) },
  );
});

describe("DOCX", () => {
  bench("composer", composer("docx"), options);
  bench(
    "bare docx",
    timed("bare docx", async () => {
      const data = readFileSync(picturePath);
      const children = allSteps.flatMap((s) => [
        new Paragraph({ pageBreakBefore: true, children: [new TextRun(s.stepTitle)] }),
        new Paragraph({ children: [new ImageRun({ type: "png", data, transformation: { width: 604, height: 340 } })] }),
        new Paragraph({ children: [new TextRun(s.goal)] }),
        ...[...s.actions, ...s.notes].map((text) => new Paragraph({ bullet: { level: 0 }, children: [new TextRun(text)] })),
      ]);
      writeFileSync(join(folder, "bare.docx"), new Uint8Array(await Packer.toArrayBuffer(new Document({ sections: [{ children }] }))));
    }),
    options,
  );
});

describe("PPTX", () => {
  bench("composer", composer("pptx"), options);
  bench(
    "bare PptxGenJS",
    timed("bare PptxGenJS", async () => {
      const pptx = new PptxGenJS();
      pptx.layout = "LAYOUT_16x9";
      for (const s of allSteps) {
        const slide = pptx.addSlide();
        slide.addText(s.stepTitle, { x: 0.3, y: 0.15, w: 9.4, h: 0.4 });
        slide.addImage({ data: picture, x: 0.3, y: 0.6, w: 5.7, h: 3.2 });
        slide.addText([s.goal, ...s.actions, ...s.notes].map((text) => ({ text, options: { breakLine: true } })), { x: 6.2, y: 0.6, w: 3.5, h: 4.5 });
      }
      writeFileSync(join(folder, "bare.pptx"), (await pptx.write({ outputType: "uint8array" })) as Uint8Array);
    }),
    options,
  );
});
