// The page's start with an autosave in the data folder that no manual would
// leave (30 MB nested 15 million deep, a 30 MB title, 200,000 steps) and
// with an ordinary one, each beside a control start without any: the time
// from the page's load to the main page, and the longest gap between frames
// in the three seconds after it shows, as ratios to the control start. The
// runs alternate, a control start before each autosave start.
//   tests/e2e/run.sh --bench bench/startup-autosave.bench.mjs [runs]
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchApp, makeProfile } from "../lib/app.mjs";
import { median, progress } from "../lib/bench.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const runs = Number(process.argv[2] ?? 3);
const MB = 1_000_000;

function autosaveOf(chapters, title = "Manual") {
  return JSON.stringify({
    project_data: { metadata: { app_version: "1.0.0" }, meta: { title }, chapters },
    app_state: { current_project_id: null, session_id: "", screenshot_dir: "", video_filename: "a.mp4" },
  });
}

// Plain steps: 200,000 of them stay near 25 MB, inside the host's bounds.
const plainStep = (s) => ({ id: `s${s}`, step_title: `Step ${s + 1}`, goal: "", actions: ["Click"], notes: [], image_id: `img_${s}`, image_time: "00:01" });
const manySteps = Array.from({ length: 200_000 }, (_, s) => plainStep(s));
const variants = [
  ["an ordinary autosave (20 steps)", autosaveOf([{ id: "c", chapter_title: "C", chapter_goal: "", steps: manySteps.slice(0, 20) }])],
  ["30 MB nested 15 million deep", "[".repeat(15 * MB) + "]".repeat(15 * MB)],
  ["a 30 MB title", autosaveOf([], "x".repeat(30 * MB))],
  ["200,000 steps", autosaveOf([{ id: "c", chapter_title: "C", chapter_goal: "", steps: manySteps }])],
];

const profile = makeProfile();
mkdirSync(profile.dataDir, { recursive: true });
const autosaveFile = join(profile.dataDir, "temp_edit.json");
const standin = await startStandin();
const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });

/** Reloads the page with `text` as the autosave (none for null): milliseconds to the main page, and the longest frame gap after. */
async function start(text) {
  if (text === null) rmSync(autosaveFile, { force: true });
  else writeFileSync(autosaveFile, text);
  await app.session.execute("location.reload(); return true;");
  const shownMs = await app.session.waitUntil(
    `document.querySelector('[data-testid="main-page"]') ? performance.now() : null`,
    { timeout: 120000 },
  );
  const gapMs = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    let last = performance.now(), longest = 0;
    const end = last + 3000;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (now < end) requestAnimationFrame(frame);
      else done(longest);
    };
    requestAnimationFrame(frame);`);
  return { shownMs, gapMs };
}

try {
  await app.session.command("POST", "/timeouts", { script: 60000 });
  await signIn(app.session, standin, "bench@example.com");
  const control = { shown: [], gap: [] };
  const figures = variants.map(() => ({ shown: [], gap: [] }));
  for (let run = 0; run < runs; run++) {
    for (const [v, [name, text]] of variants.entries()) {
      progress(`run ${run + 1}/${runs}: control, then ${name}`);
      const before = await start(null);
      control.shown.push(before.shownMs);
      control.gap.push(before.gapMs);
      const after = await start(text);
      figures[v].shown.push(after.shownMs);
      figures[v].gap.push(after.gapMs);
    }
  }
  const c = { shown: median(control.shown), gap: median(control.gap) };
  console.log(`control start, no autosave (${control.shown.length} starts): main page after ${c.shown.toFixed(0)} ms, longest frame gap ${c.gap.toFixed(0)} ms`);
  for (const [v, [name]] of variants.entries()) {
    const shown = median(figures[v].shown);
    const gap = median(figures[v].gap);
    console.log(
      `${name} (${runs} starts): main page after ${shown.toFixed(0)} ms (${(shown / c.shown).toFixed(2)}× control, ` +
        `${(shown - c.shown).toFixed(0)} ms later), longest frame gap ${gap.toFixed(0)} ms (${(gap / c.gap).toFixed(2)}× control)`,
    );
  }
  console.log(`the hostile autosave was kept aside: ${existsSync(`${autosaveFile}.bak`)}`);
} finally {
  await app.close();
  standin.stop();
}
