// Composes one manual in a fresh Node process and prints, as one JSON line,
// how long it took and the process's peak resident memory: a run of its own,
// so one case's peak is not hidden under another's.
//   node src/output/testdata/composeOnce.mjs <pdf|slides|docx|pptx> <case> <length>
// Cases: "action", "title" or "header" holding one unbroken text of the given
// length, or "spaced", the same length in words: the floor the others are
// measured against.
import { loadPageModules } from "./pageModules.mjs";

const [kind, where, length] = [process.argv[2], process.argv[3], Number(process.argv[4])];

const {
  modules: [{ composeInThread }, { defaultSettings }],
  close,
} = await loadPageModules("/src/output/composeInThread.ts", "/src/model/settings.ts");

const unbroken = "https://example.com/" + "a1b2c3d4e5".repeat(Math.ceil(length / 10)).slice(0, Math.max(0, length - 20));
const spaced = "word56789 ".repeat(Math.ceil(length / 10)).slice(0, length);
const text = where === "spaced" ? spaced : unbroken;
const step = {
  id: "s1", stepTitle: "手順1", goal: "目的", actions: [where === "action" || where === "spaced" ? text : "操作"], notes: [],
  imageId: "", imageTime: "00:00", isManual: false, candidateImageIds: [], annotations: [],
};
const input = {
  title: where === "title" ? text : "マニュアル",
  chapters: [{ id: "c1", chapterTitle: "第1章", chapterGoal: "", steps: [step] }],
  images: {},
  templateSettings: { ...defaultSettings().template, headerText: where === "header" ? text : "" },
  outputLanguage: "ja",
};

await composeInThread(kind, { ...input, chapters: [] }); // loads the library and fonts outside the measured run
const started = performance.now();
const document = await composeInThread(kind, input);
const ms = performance.now() - started;
console.log(JSON.stringify({ kind, where, length, ms: Math.round(ms), peakMb: Math.round(process.resourceUsage().maxRSS / 1024), bytes: document.bytes.length }));
await close();
