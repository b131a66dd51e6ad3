// Preview figures on the real app for a manual of 14 steps, each with its own
// distinct 1920 x 1080 screenshot, a crop and annotations: from the click on the
// preview button to the shown tab's PDF composed (the dialog "ready", where the
// spinner ends) and to the first page drawn in the web view's PDF viewer, with
// the page's own split of that time (the step images, the composing) where
// the page marks it. Between the spinner's end and the first page the viewer
// shows an empty frame. The window's frames until the PDF is composed show
// how long the window stalls (the spinner and any input with it), against an
// idle frame at 60 Hz. The floor of the times is the export's own composing
// of the same PDF, timed from the save click to the written file. Each run
// starts on a freshly loaded page, as the first preview after opening a
// manual does, and previews a second time, which finds the pictures the
// first drew. With QV_APP_BINARY_BEFORE set, the older build is measured
// the same way first.
//   tests/e2e/run.sh --bench bench/preview.bench.mjs [runs]
import { execFileSync } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { benchAutosave, benchMedia, benchStep, restoreAutosave } from "../lib/benchMedia.mjs";
import { makeProfile, measureBuilds, scriptDialogs } from "../lib/app.mjs";
import { median } from "../lib/bench.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const runs = Number(process.argv[2] ?? 3);
const STEPS = 14;
const shown = (testId) => `[data-testid="${testId}"]`;

const profile = makeProfile();
const { mediaRoot, folder } = benchMedia(profile);

// One second of the test pattern per step: its clock, moving parts and colours differ from one picture to the next.
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1", "-frames:v", String(STEPS), join(folder, "img_%04d.png")]);
const steps = Array.from({ length: STEPS }, (_, s) => benchStep(s, `img_${String(s + 1).padStart(4, "0")}`));
const autosave = benchAutosave(
  "Preview benchmark",
  [0, 1].map((c) => ({ id: `chapter-${c}`, chapter_title: `Chapter ${c + 1}`, chapter_goal: "", steps: steps.slice(c * 7, c * 7 + 7) })),
  folder,
);

/** Clicks, then polls the page until `ready` holds; the milliseconds between, by the page's clock. */
function timeUntil(session, action, ready) {
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const start = performance.now();
    (${action})();
    const check = () => ((${ready}) ? done(performance.now() - start) : setTimeout(check, 20));
    check();`);
}

/**
 * Polls the viewer in the frame until it has drawn a page; the clock time
 * then (Date.now()), or null after 60 s.
 */
async function untilFirstPage(session, frame) {
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    const drawn = await session
      .executeInFrames([frame, "iframe"], `return [...document.querySelectorAll(".page[data-loaded] canvas")].some((canvas) => canvas.width > 0);`)
      .catch(() => false);
    if (drawn) return Date.now();
  }
  return null;
}

/**
 * One preview, from the click to its viewer's first page, into `figures`;
 * the window's frames are recorded until the PDF is composed.
 */
async function previewOnce(session, figures) {
  await session.execute("performance.clearMeasures(); return true;");
  // Frames the window paints meanwhile: a long gap is a stall of the spinner and of any input.
  await session.execute(`
    window.__frameGaps = [];
    let last = performance.now();
    const frame = (now) => {
      window.__frameGaps.push(now - last);
      last = now;
      if (!window.__framesDone) requestAnimationFrame(frame);
    };
    window.__framesDone = false;
    requestAnimationFrame(frame);
    return true;`);
  const spinner = await timeUntil(
    session,
    `() => document.querySelector('[data-testid="preview-button"]').click()`,
    `document.querySelector('[data-testid="preview-dialog"]')?.dataset.status === "ready"`,
  );
  const gaps = await session.execute(`window.__framesDone = true; return window.__frameGaps;`);
  figures.longestFrame.push(Math.max(...gaps));
  figures.stalled.push(gaps.filter((gap) => gap > 50).reduce((sum, gap) => sum + gap, 0));
  // The viewer draws the page in a frame of its own origin inside the
  // shown one, out of the page's reach; the driver looks in there.
  const waitedAt = Date.now();
  const firstPage = await untilFirstPage(session, '[data-testid="preview-iframe-slide"]');
  const marks = await session.execute(
    `return Object.fromEntries(performance.getEntriesByType("measure").filter((m) => m.name.startsWith("preview:")).map((m) => [m.name.slice(8), m.duration]));`,
  );
  figures.spinner.push(spinner);
  if (firstPage !== null) {
    figures.firstPage.push(spinner + (firstPage - waitedAt));
    figures.emptyViewer.push(firstPage - waitedAt);
  }
  for (const phase of ["images", "compose"]) if (marks[phase] !== undefined) figures[phase].push(marks[phase]);
  await (await session.waitFor(shown("preview-close-button"), { visible: true })).click();
  await session.waitUntil(`!document.querySelector('[data-testid="preview-dialog"]')`);
}

const previewFigures = () => ({ spinner: [], firstPage: [], emptyViewer: [], images: [], compose: [], longestFrame: [], stalled: [] });

/**
 * Each run: a preview on a freshly loaded page, as the first after opening a
 * manual, then a second one, which finds the pictures the first drew; then,
 * on a freshly loaded page again, the PDF export of the same manual.
 */
async function measure(app) {
  const { session } = app;
  await session.command("POST", "/timeouts", { script: 300000 });
  await signIn(session, standin, "bench@example.com");

  const figures = { first: previewFigures(), again: previewFigures(), exportPdf: [] };
  for (let run = 0; run < runs; run++) {
    console.log(`run ${run + 1}...`);
    await restoreAutosave(app, autosave);
    await previewOnce(session, figures.first);
    await previewOnce(session, figures.again);

    // The floor: the export's own work for the PDF of the same manual.
    await restoreAutosave(app, autosave);
    const out = join(profile.root, `export-${run}.pdf`);
    rmSync(out, { force: true });
    scriptDialogs(profile, [out]);
    await (await session.waitFor(shown("export-button"), { visible: true })).click();
    await session.waitFor(shown("export-dialog"), { visible: true });
    figures.exportPdf.push(
      await timeUntil(
        session,
        `() => document.querySelector('[data-testid="export-generate-button"]').click()`,
        `document.querySelector('[data-testid="export-dialog"]')?.dataset.status === "completed"`,
      ),
    );
    if (!existsSync(out)) throw new Error("the export wrote no PDF");
    await (await session.waitFor(shown("export-cancel-button"), { visible: true })).click();
    await session.waitUntil(`!document.querySelector('[data-testid="export-dialog"]')`);
  }
  return figures;
}

function report(build, { first, again, exportPdf }) {
  const floor = median(exportPdf);
  const line = (label, values) =>
    values.length ? `${label.padEnd(34)} median ${median(values).toFixed(0).padStart(6)} ms  ${(median(values) / floor).toFixed(2)}x the export` : `${label.padEnd(34)} (not marked by this build)`;
  // Against the frame of an idle window, 16.7 ms at 60 Hz.
  const frames = (label, values) => console.log(`${label.padEnd(34)} median ${median(values).toFixed(0).padStart(6)} ms  ${(median(values) / (1000 / 60)).toFixed(1)}x an idle frame`);
  console.log(`${build}: preview of a ${STEPS}-step manual, ${runs} runs (floor: the PDF export on a fresh page, median ${floor.toFixed(0)} ms)`);
  for (const [name, figures] of [["first preview", first], ["the preview again", again]]) {
    console.log(`  ${name}:`);
    console.log(line("  click to the shown PDF composed", figures.spinner));
    console.log(line("  click to its first page drawn", figures.firstPage));
    console.log(line("    of which step images", figures.images));
    console.log(line("    of which composing the shown PDF", figures.compose));
    console.log(line("    of which the empty viewer", figures.emptyViewer));
    frames("  longest frame until composed", figures.longestFrame);
    frames("  time in frames over 50 ms", figures.stalled);
  }
}

const standin = await startStandin();
let results;
try {
  results = await measureBuilds({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot } }, measure);
} finally {
  standin.stop();
}
for (const { build, figures } of results) report(build, figures);
