// Figures for an analysis run on the real app against the stand-in (no model
// delay): a 20-minute 1920x1080 recording at 30 frames a second, as
// recorders write them, and a 50-step manual. For each local phase of the
// run (audio, light video, stable frames, screenshots) the wall time the
// page spent in it, taken from the analysing view, beside the time of the
// same host command called alone afterwards (the floor); and the peak
// memory of the app's process tree over the run. With QV_APP_BINARY_BEFORE
// set, that build runs first on the same recording and the machine, and
// the figures are printed side by side.
//   tests/e2e/run.sh --bench bench/analysis-run.bench.mjs [minutes]
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { benchBuilds, launchApp, makeProfile } from "../lib/app.mjs";
import { progress } from "../lib/bench.mjs";
import { watchTree } from "../lib/processTree.mjs";
import { startStandin } from "../lib/standin.mjs";
import { sleep } from "../lib/webdriver.mjs";

const minutes = Number(process.argv[2] ?? 20);
const builds = benchBuilds();
const standin = await startStandin();
const recording = join(makeProfile().root, "recording.mp4");
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=1920x1080:rate=30:duration=${minutes * 60}`,
  "-f", "lavfi", "-i", `sine=frequency=300:duration=${minutes * 60}`, "-c:v", "libx264", "-preset", "ultrafast",
  "-pix_fmt", "yuv420p", "-c:a", "aac", recording]);

const post = async (path, body) => (await fetch(`${standin.url}${path}`, { method: "POST", body: JSON.stringify(body) })).json();

/** One build's run and commands alone: the phases' times in milliseconds and the tree's memory. */
async function measure(build) {
  const profile = makeProfile();
  const app = await launchApp({
    profile,
    binary: build.binary,
    env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") },
  });
  try {
    return await runAndRepeat(app);
  } finally {
    await app.close();
  }
}

async function runAndRepeat(app) {
  const { session } = app;
  const email = "bench@example.com";
  progress("signing in");
  await app.invoke("auth_send_code", { email });
  const { code } = await (await fetch(`${standin.url}/__standin/codes?email=${email}`)).json();
  await app.invoke("auth_verify_code", { email, code });
  await session.execute("location.reload(); return true;");
  await session.waitFor('[data-testid="video-dropzone"]', { timeout: 30000 });
  await post("/__standin/ai", { active_after_polls: 0, step_count: 50 });
  progress("dropping the recording");
  for (let i = 0; i < 10 && !(await session.findAll('[data-testid="analyze-button"]')).length; i++) {
    await app.invoke("plugin:test|drop", { paths: [recording] });
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }

  // Every change of the view's status row and progress, with the page's clock.
  await session.execute(`
    window.__phases = [];
    let last = "";
    const look = () => {
      const view = document.querySelector('[data-testid="analyzing-view"]');
      const now = view
        ? [...view.querySelectorAll("[data-state]")].map((row) => row.dataset.state[0]).join("") + " " +
          view.querySelector('[data-testid="analysis-progress-text"]').textContent
        : document.querySelector('[data-testid="editor-page"]') ? "editor" : "main";
      if (now !== last) window.__phases.push([performance.now(), (last = now)]);
    };
    window.__phaseTimer = setInterval(look, 5);
    return true;`);
  progress("starting the analysis");
  const memory = watchTree(app.pid());
  await (await session.find('[data-testid="analyze-button"]')).click();
  // The first start asks for consent; the dialog may take a moment to open.
  await session.waitUntil(
    `document.querySelector('[data-testid="ai-consent-agree"], [data-testid="analyzing-view"]')`,
    { timeout: 30000 },
  );
  const agree = await session.findAll('[data-testid="ai-consent-agree"]');
  if (agree.length) await agree[0].click();
  progress("analysing");
  for (const deadline = Date.now() + 30 * 60_000; ; ) {
    const shown = await session.execute("return window.__phases.at(-1)[1];");
    if (shown === "editor") break;
    if (Date.now() > deadline) throw new Error(`the analysis did not end; the view shows ${shown}`);
    if (shown === "main") {
      // Nothing started: whatever the page says instead.
      const said = await session.execute("return document.body.innerText.replace(/\\s+/g, ' ').slice(0, 400);");
      throw new Error(`the analysis did not start; the page shows: ${said}`);
    }
    progress(`the view shows ${shown}`);
    await new Promise((resolve) => setTimeout(resolve, 10_000));
  }
  const tree = memory.stop();
  progress("the commands alone");
  const phases = await session.execute("clearInterval(window.__phaseTimer); return window.__phases;");

  // Between the first sight of one view state and the first of the next.
  const since = (from, to) => {
    const start = phases.find(([, state]) => from(state));
    const end = phases.find(([at, state]) => at > start[0] && to(state));
    return end[0] - start[0];
  };
  const row = (i, letter) => (state) => state[i] === letter;
  const inRun = {
    audio: since(row(0, "a"), row(1, "a")),
    lightVideo: since(row(2, "a"), row(3, "a")),
    stableFrames: since((state) => state.endsWith("40%"), row(4, "a")),
    screenshots: since(row(4, "a"), (state) => state === "editor"),
  };

  // The same host commands alone, with the run's arguments. They run in the
  // page and are asked after now and then: one script call waiting for all
  // of them would outlast the HTTP client's wait for WebDriver's answer.
  await session.execute(`
    const [videoPath, end] = arguments;
    const host = window.__qvHost;
    const timed = async (cmd, args) => { const t = performance.now(); await host.invoke(cmd, args); return performance.now() - t; };
    window.__alone = null;
    (async () => {
      const trim = { videoPath, sessionId: "bench_alone", trimStartSec: 0, trimEndSec: end };
      const times = Array.from({ length: 50 }, (_, i) => (end * (i + 0.5)) / 50);
      const ids = [];
      const shots = [];
      times.forEach((t, i) => {
        const id = "img_" + String(i + 1).padStart(4, "0");
        ids.push(id); shots.push(t);
        for (let k = 1; k <= 9; k++) { ids.push(id + "_c" + k); shots.push(Math.max(0, Math.min(end, t + k - 5))); }
      });
      return {
        audio: await timed("extract_audio", trim),
        lightVideo: await timed("create_light_video", trim),
        stableFrames: await timed("select_stable_frames", { videoPath, timestamps: times, rangeSec: 0.5, numCandidates: 5 }),
        screenshots: await timed("extract_screenshots", { videoPath, sessionId: "bench_alone", timestamps: shots, imageIds: ids }),
      };
    })().then((r) => { window.__alone = r; }, (e) => { window.__alone = { error: String(e) }; });
    return true;`, recording, minutes * 60);
  let alone = null;
  for (const deadline = Date.now() + 60 * 60_000; !alone; await sleep(5000)) {
    if (Date.now() > deadline) throw new Error("the commands alone did not end within an hour");
    alone = await session.execute("return window.__alone;");
  }
  if (alone.error) throw new Error(alone.error);

  return { inRun, alone, tree };
}

const mib = (value) => `${value.toFixed(0)} MiB`;
try {
  const figures = [];
  for (const build of builds) {
    progress(`measuring the ${build.name} build`);
    figures.push({ build: build.name, ...(await measure(build)) });
  }
  console.log(`recording: ${minutes} min, 1920x1080 at 30 fps; manual: 50 steps, 500 screenshots`);
  for (const { build, inRun, alone, tree } of figures) {
    console.log(`\n${build}:`);
    console.log("phase          in the run   command alone (floor)   ratio");
    for (const phase of Object.keys(inRun)) {
      const a = inRun[phase];
      const b = alone[phase];
      console.log(`${phase.padEnd(14)} ${(a / 1000).toFixed(2).padStart(9)} s ${(b / 1000).toFixed(2).padStart(20)} s ${(a / b).toFixed(2).padStart(7)}×`);
    }
    const byName = Object.entries(tree.peaks).map(([name, value]) => `${name} ${mib(value)}`).join(", ");
    const composition = Object.entries(tree.atPeak)
      .map(([name, { mib: value, count }]) => `${count > 1 ? `${count}× ` : ""}${name} ${mib(value)}`).join(", ");
    console.log(`app's process tree over the run: peak ${mib(tree.peakSumMiB)} resident in all (target 1024 MiB), made of ${composition}`);
    console.log(`each process's own peak: ${byName}`);
  }
  if (figures.length === 2) {
    const [before, after] = figures;
    console.log("\nafter/before, in the run:");
    for (const phase of Object.keys(after.inRun)) {
      console.log(`${phase.padEnd(14)} ${(after.inRun[phase] / before.inRun[phase]).toFixed(2)}×`);
    }
    console.log(`${"tree's peak".padEnd(14)} ${(after.tree.peakSumMiB / before.tree.peakSumMiB).toFixed(2)}×`);
  }
} finally {
  standin.stop();
}
