// Composes the manual of long texts, each of its texts repeated `times` over,
// or one step holding a single unbroken token of `times` characters, in a
// fresh Node process, and prints as one JSON line how long it took, the
// process's peak resident memory and how many pages or slides came out (for
// the Word document, the page count it states for readers).
//   node src/output/testdata/composeLongManual.mjs <pdf|slides|docx|pptx> <manual|token> <times>
import JSZip from "jszip";
import { loadPageModules } from "./pageModules.mjs";

const [kind, shape, times] = [process.argv[2], process.argv[3], Number(process.argv[4])];

const {
  modules: [{ composeInThread }, { defaultSettings }, { longChapters }, { fixtureChapters, pngBytes }, { pictureOfPng }],
  close,
} = await loadPageModules(
  "/src/output/composeInThread.ts",
  "/src/model/settings.ts",
  "/src/output/testdata/templateExtremes.ts",
  "/src/output/testdata/fixtureManual.ts",
  "/src/output/stepPicture.ts",
);

const repeated = (text) => text.repeat(times);
const token = "a1b2c3d4e5".repeat(Math.ceil(times / 10)).slice(0, times);
const chapters =
  shape === "token"
    ? [{ ...fixtureChapters()[0], steps: [{ ...fixtureChapters()[0].steps[1], goal: "", actions: [token], notes: [] }] }]
    : longChapters().map((chapter) => ({
        ...chapter,
        steps: chapter.steps.map((step) => ({ ...step, goal: repeated(step.goal), actions: step.actions.map(repeated), notes: step.notes.map(repeated) })),
      }));
const images = { img_0001: pictureOfPng(pngBytes("wide.png")), img_0002: pictureOfPng(pngBytes("tall.png")) };
const input = { title: "長いマニュアル", chapters, images, templateSettings: defaultSettings().template, outputLanguage: "ja" };

async function pagesOf(bytes) {
  if (kind === "pdf" || kind === "slides") return new TextDecoder("latin1").decode(bytes).match(/\/Type\s*\/Page\b/g)?.length ?? 0;
  const zip = await JSZip.loadAsync(bytes);
  if (kind === "pptx") return Object.keys(zip.files).filter((name) => /^ppt\/slides\/slide\d+\.xml$/.test(name)).length;
  // The count the page-number fields show: the greatest the bands hold.
  let pages = 0;
  for (const name of Object.keys(zip.files).filter((n) => /^word\/(header|footer)\d*\.xml$/.test(n))) {
    const xml = await zip.file(name).async("string");
    for (const [, count] of xml.matchAll(/(?:NUMPAGES|SECTIONPAGES)<\/w:instrText>.*?<w:t[^>]*>(\d+)</g)) pages = Math.max(pages, Number(count));
  }
  return pages;
}

await composeInThread(kind, { ...input, chapters: [] }); // loads the library and fonts outside the measured run
const started = performance.now();
const document = await composeInThread(kind, input);
const ms = performance.now() - started;
const peakMb = Math.round(process.resourceUsage().maxRSS / 1024);
console.log(JSON.stringify({ kind, shape, times, ms: Math.round(ms), peakMb, pages: await pagesOf(document.bytes) }));
await close();
