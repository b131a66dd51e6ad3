// Writes a web page that composes the export benchmark's manual with the bare
// PDF library in whatever web view loads it, and then sets its title to one
// JSON line saying how long the composing took: the floor of the PDF export
// in the app's own engine, beside the Node floor of composeBare.mjs. The
// library, its fonts, the definition and the screenshots are all in the page;
// they are decoded, and the library run once on one picture, before the clock
// starts, as the Node floor does.
//   node src/output/testdata/barePdfViewPage.mjs <folder> <steps> <page.html>
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { loadPageModules } from "./pageModules.mjs";

const [folder, steps, out] = [process.argv[2], Number(process.argv[3]), process.argv[4]];

const {
  modules: [{ barePdfDefinition, benchImageId, benchInput }, { pdfFontFiles }],
  close,
} = await loadPageModules("/src/output/testdata/benchManual.ts", "/src/output/testdata/fontsFromDisk.ts");
await close();

const pictures = Array.from({ length: steps }, (_, i) => new Uint8Array(readFileSync(join(folder, `${benchImageId(i)}.png`))));
const base64 = (bytes) => Buffer.from(bytes).toString("base64");
const data = {
  warmUp: barePdfDefinition(benchInput(pictures.slice(0, 1))),
  measured: barePdfDefinition(benchInput(pictures)),
  pictures: Object.fromEntries(pictures.map((bytes, i) => [benchImageId(i), base64(bytes)])),
  fonts: Object.fromEntries(Object.entries(pdfFontFiles("jp")).map(([weight, file]) => [weight, base64(readFileSync(file))])),
};

// Runs in the web view. The fonts are registered the way the app registers
// them: as bytes, regular and bold under one family.
function composeInView(data) {
  const bytesOf = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const pictures = Object.fromEntries(Object.entries(data.pictures).map(([id, text]) => [id, bytesOf(text)]));
  const [regular, bold] = ["regular.ttf", "bold.ttf"];
  pdfMake.addVirtualFileSystem({ [regular]: { data: bytesOf(data.fonts.regular) }, [bold]: { data: bytesOf(data.fonts.bold) } });
  pdfMake.setFonts({ [data.measured.defaultStyle.font]: { normal: regular, bold, italics: regular, bolditalics: bold } });
  const compose = (definition) => {
    const images = Object.fromEntries(definition.content.filter((node) => node.image).map((node) => [node.image, pictures[node.image]]));
    return pdfMake.createPdf({ ...definition, images }).getBuffer();
  };
  const report = (figures) => (document.title = JSON.stringify(figures));
  compose(data.warmUp)
    .then(async () => {
      const started = performance.now();
      const buffer = await compose(data.measured);
      report({ ms: Math.round(performance.now() - started), bytes: buffer.length });
    })
    .catch((error) => report({ error: String(error) }));
}

const library = readFileSync("node_modules/pdfmake/build/pdfmake.min.js", "utf8");
// "<" is written as an escape so that no text in the data ends the script element.
const json = JSON.stringify(data).replaceAll("<", "\\u003c");
writeFileSync(
  out,
  `<!doctype html><meta charset="utf-8"><script>${library}</script><script>(${composeInView})(${json});</script>`,
);
