// Composing a 100-step manual with a distinct 1920 x 1080 screenshot a step,
// each format through its composer and, beside it, the bare library given the
// same content: the composer's time over the library's is its own overhead.
// Each composer run also prints the longest stretch the script thread was
// blocked, and at the end each composer's median time is printed over its
// library's. The whole export in the app's window, with the reading of the
// pictures, is tests/e2e/bench/export.bench.mjs.
//   npx vitest bench --run src/output/composers.bench.ts
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, bench, describe, vi } from "vitest";
import { generateDocument } from "./generateDocument";
import { ensurePdfFonts } from "./pdfLibrary";
import { bareLibraries, BENCH_STEPS, benchInput } from "./testdata/benchManual";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);

const folder = mkdtempSync(join(tmpdir(), "qv-bench-"));
// One second of the test pattern per picture: its clock, its moving parts and its colours differ frame by frame.
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1", "-frames:v", String(BENCH_STEPS), join(folder, "frame_%03d.png")]);
const pictures = Array.from({ length: BENCH_STEPS }, (_, i) => new Uint8Array(readFileSync(join(folder, `frame_${String(i + 1).padStart(3, "0")}.png`))));
const input = benchInput(pictures);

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

const bare = (format: keyof typeof bareLibraries, label: string) =>
  timed(label, async () => writeFileSync(join(folder, `bare.${format}`), await bareLibraries[format](input)));

const options = { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 };

describe("PDF", () => {
  bench("composer", composer("pdf"), {
    ...options,
    setup: async () => {
      await ensurePdfFonts();
    },
  });
  bench("bare pdfmake", bare("pdf", "bare pdfmake"), { ...options, setup: async () => void (await ensurePdfFonts()) });
});

describe("DOCX", () => {
  bench("composer", composer("docx"), options);
  bench("bare docx", bare("docx", "bare docx"), options);
});

describe("PPTX", () => {
  bench("composer", composer("pptx"), options);
  bench("bare PptxGenJS", bare("pptx", "bare PptxGenJS"), options);
});
