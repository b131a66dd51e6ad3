// Composes the export benchmark's manual with one bare library in a fresh
// Node process, from the screenshots in a folder, and prints as one JSON line
// how long the composing took: the floor the app's export of the same
// pictures and texts is measured against. The library, its fonts and the
// files are loaded before the clock starts.
//   node src/output/testdata/composeBare.mjs <pdf|docx|pptx> <folder> <steps>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { loadPageModules } from "./pageModules.mjs";

const [format, folder, steps] = [process.argv[2], process.argv[3], Number(process.argv[4])];

const {
  modules: [{ bareLibraries, benchImageId, benchInput }],
  close,
} = await loadPageModules("/src/output/testdata/benchManual.ts");

const pictures = Array.from({ length: steps }, (_, i) => new Uint8Array(readFileSync(join(folder, `${benchImageId(i)}.png`))));
await bareLibraries[format](benchInput(pictures.slice(0, 1))); // the library and its fonts, outside the measured run
const started = performance.now();
const bytes = await bareLibraries[format](benchInput(pictures));
const ms = performance.now() - started;
console.log(JSON.stringify({ format, steps, ms: Math.round(ms), bytes: bytes.length }));
await close();
