// The page's start with an autosave in the data folder that no manual would
// leave (30 MB nested 15 million deep, a 30 MB title, 200,000 steps) and
// with an ordinary one, each beside a control start without any: the time
// from the page's load to the main page, the longest gap between frames
// from then until three seconds later or, for an autosave offered back, a
// second after the offer shows, as ratios to the control start, and when the
// offer shows. The runs alternate, a control start before each autosave
// start, and with QV_APP_BINARY_BEFORE set the two builds take turns too.
//   tests/e2e/run.sh --bench bench/startup-autosave.bench.mjs [runs]
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { benchBuilds, launchApp, makeProfile } from "../lib/app.mjs";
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
// [name, text, offered back]
const variants = [
  ["an ordinary autosave (20 steps)", autosaveOf([{ id: "c", chapter_title: "C", chapter_goal: "", steps: manySteps.slice(0, 20) }]), true],
  ["30 MB nested 15 million deep", "[".repeat(15 * MB) + "]".repeat(15 * MB), false],
  ["a 30 MB title", autosaveOf([], "x".repeat(30 * MB)), true],
  ["200,000 steps", autosaveOf([{ id: "c", chapter_title: "C", chapter_goal: "", steps: manySteps }]), true],
];

const builds = benchBuilds();
const standin = await startStandin();
const apps = new Map();

/** Reloads the page with `text` as the autosave (none for null): milliseconds to the main page and to the offer, and the longest frame gap after. */
async function start({ app, autosaveFile }, text, offered) {
  if (text === null) rmSync(autosaveFile, { force: true });
  else writeFileSync(autosaveFile, text);
  // The old document is marked: a poll that lands before the reload has
  // replaced it would otherwise read the last start's figures.
  await app.session.execute("window.__oldStart = true; location.reload(); return true;");
  // Stamped by the page the moment the main page is in it: a driver's poll
  // waits for the page's thread, and a start that keeps it busy drawing
  // would be timed by when the poll got through, not by when the page showed.
  const shownMs = await app.session.waitUntil(
    `(() => {
      if (window.__oldStart) return null;
      const shown = () => document.querySelector('[data-testid="main-page"]') !== null;
      if (window.__mainShownAt === undefined && shown()) window.__mainShownAt = performance.now();
      if (window.__mainShownAt === undefined && !window.__mainWatch && document.documentElement) {
        window.__mainWatch = new MutationObserver(() => {
          if (window.__mainShownAt !== undefined || !shown()) return;
          window.__mainShownAt = performance.now();
          window.__mainWatch.disconnect();
        });
        window.__mainWatch.observe(document.documentElement, { subtree: true, childList: true });
      }
      return window.__mainShownAt ?? null;
    })()`,
    { timeout: 120000 },
  );
  const { gapMs, offerMs } = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const offered = ${offered};
    let last = performance.now(), longest = 0, offerMs = null;
    const end = last + 3000;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (offerMs === null && document.querySelector('[data-testid="recovery-dialog"]')) offerMs = now;
      const waiting = now < end || (offered && (offerMs === null || now < offerMs + 1000) && now < end + 60000);
      if (waiting) requestAnimationFrame(frame);
      else done({ gapMs: longest, offerMs });
    };
    requestAnimationFrame(frame);`);
  return { shownMs, gapMs, offerMs };
}

try {
  for (const build of builds) {
    const profile = makeProfile();
    mkdirSync(profile.dataDir, { recursive: true });
    const app = await launchApp({ profile, binary: build.binary, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });
    apps.set(build.name, { app, autosaveFile: join(profile.dataDir, "temp_edit.json") });
    await app.session.command("POST", "/timeouts", { script: 90000 });
    await signIn(app.session, standin, `bench-${build.name}@example.com`);
  }
  const figures = new Map(builds.map((build) => [build.name, { control: { shown: [], gap: [] }, cases: variants.map(() => ({ shown: [], gap: [], offer: [] })) }]));
  for (let run = 0; run < runs; run++) {
    for (const [v, [name, text, offered]] of variants.entries()) {
      for (const build of builds) {
        progress(`run ${run + 1}/${runs}, ${build.name}: control, then ${name}`);
        const { control, cases } = figures.get(build.name);
        const before = await start(apps.get(build.name), null, false);
        control.shown.push(before.shownMs);
        control.gap.push(before.gapMs);
        const after = await start(apps.get(build.name), text, offered);
        cases[v].shown.push(after.shownMs);
        cases[v].gap.push(after.gapMs);
        if (after.offerMs !== null) cases[v].offer.push(after.offerMs);
      }
    }
  }
  for (const build of builds) {
    const { control, cases } = figures.get(build.name);
    const c = { shown: median(control.shown), gap: median(control.gap) };
    console.log(`${build.name}: control start, no autosave (${control.shown.length} starts): main page after ${c.shown.toFixed(0)} ms, longest frame gap ${c.gap.toFixed(0)} ms`);
    for (const [v, [name]] of variants.entries()) {
      const shown = median(cases[v].shown);
      const gap = median(cases[v].gap);
      const offer = cases[v].offer.length ? `, offer shown after ${median(cases[v].offer).toFixed(0)} ms` : "";
      console.log(
        `${build.name}: ${name} (${runs} starts): main page after ${shown.toFixed(0)} ms (${(shown / c.shown).toFixed(2)}× control, ` +
          `${(shown - c.shown).toFixed(0)} ms later), longest frame gap ${gap.toFixed(0)} ms (${(gap / c.gap).toFixed(2)}× control)${offer}`,
      );
    }
    console.log(`${build.name}: the hostile autosave was kept aside: ${existsSync(`${apps.get(build.name).autosaveFile}.bak`)}`);
  }
} finally {
  for (const { app } of apps.values()) await app.close();
  standin.stop();
}
