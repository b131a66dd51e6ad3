// The documents' step pictures in the real web view: a 1920 x 1080 screenshot
// cropped to 80 % with a frame and a caption on it, as the export and the
// preview render it (bytes in, one decode, one PNG encode, bytes out), and
// as the two data-URL passes did before (the cut-out encoded and decoded
// again for the annotations, then Base64 turned back into bytes). The floor
// is the web view alone decoding the same file and encoding a picture of the
// cut-out's size, once each. Each round uses another screenshot, and the
// three are taken in turn.
//   tests/e2e/run.sh --bench bench/stepimages.bench.mjs [rounds]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchApp } from "../lib/app.mjs";
import { benchStep } from "../lib/benchMedia.mjs";
import { median } from "../lib/bench.mjs";
import { loadHarness } from "../lib/pageHarness.mjs";

const rounds = Number(process.argv[2] ?? 8);
const folder = mkdtempSync(join(tmpdir(), "qv-step-images-"));
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1", "-frames:v", String(rounds), join(folder, "shot_%02d.png")]);
const shots = Array.from({ length: rounds }, (_, i) => readFileSync(join(folder, `shot_${String(i + 1).padStart(2, "0")}.png`)).toString("base64"));
rmSync(folder, { recursive: true, force: true });
const { annotations, crop_rect: crop } = benchStep(0, "img");

const app = await launchApp();
try {
  await app.session.command("POST", "/timeouts", { script: 600000 });
  await loadHarness(app.session, "src/test/imageEditorHarness.tsx");
  const figures = await app.session.executeAsync(
    `const [shots, annotations, crop] = arguments;
    const done = arguments[arguments.length - 1];
    const h = window.__qvImageEditor;
    const timed = async (work) => { const start = performance.now(); const bytes = await work(); if (!(bytes.length > 0)) throw new Error("no picture"); return performance.now() - start; };
    const ways = {
      onePass: (png) => h.renderStepImageBytes(png, annotations, crop),
      twoPasses: async (png) => {
        const url = h.bytesUrl(png);
        try { return h.dataUrlBytes(await h.drawAnnotations(await h.applyCropRect(url, crop), annotations)); } finally { URL.revokeObjectURL(url); }
      },
      floor: async (png) => {
        const bitmap = await createImageBitmap(new Blob([png], { type: "image/png" }));
        const canvas = document.createElement("canvas");
        canvas.width = Math.round(bitmap.width * crop.width);
        canvas.height = Math.round(bitmap.height * crop.height);
        canvas.getContext("2d").drawImage(bitmap, -Math.round(bitmap.width * crop.x), -Math.round(bitmap.height * crop.y));
        bitmap.close();
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
        return new Uint8Array(await blob.arrayBuffer());
      },
    };
    (async () => {
      const pngs = shots.map((shot) => h.dataUrlBytes("data:image/png;base64," + shot));
      const figures = { onePass: [], twoPasses: [], floor: [] };
      for (const way of Object.keys(ways)) await ways[way](pngs[0]);
      for (const [round, png] of pngs.entries()) {
        const order = Object.keys(ways);
        for (let k = 0; k < round % order.length; k++) order.push(order.shift());
        for (const way of order) figures[way].push(await timed(() => ways[way](png)));
      }
      done(figures);
    })().catch((error) => done({ error: String(error) }));`,
    shots,
    annotations,
    crop,
  );
  if (figures.error) throw new Error(figures.error);
  const floor = median(figures.floor);
  console.log(`Step pictures for the documents, ${rounds} distinct 1920x1080 screenshots, crop and two annotations, medians`);
  console.log(`  floor: one decode and one encode        ${floor.toFixed(1).padStart(7)} ms`);
  console.log(`  one pass, bytes to bytes                ${median(figures.onePass).toFixed(1).padStart(7)} ms   ${(median(figures.onePass) / floor).toFixed(2)}x`);
  console.log(`  two data-URL passes, Base64 to bytes    ${median(figures.twoPasses).toFixed(1).padStart(7)} ms   ${(median(figures.twoPasses) / floor).toFixed(2)}x`);
} finally {
  await app.close();
}
