// Figures for a whole analysis run on the real app against the stand-in (no
// model delay, automatic annotation on): a screen-like 1920x1080 recording
// at 30 frames a second, 20 minutes by default, and a 50-step manual. The
// run from the consent to the editor, and each of its phases (audio, light
// video, transcript, upload, generate, stable frames, screenshots,
// annotation), beside floors from outside the app: one plain FFmpeg decode
// of the trimmed range, and the AI time, the same requests the run sent
// replayed with curl to the stand-in one after another. Each build's run
// takes turns with its floors (decode, run, replay), so that all see the
// same machine. With the peak memory of the app's process tree over the
// run. With QV_APP_BINARY_BEFORE set, that build runs first in each round,
// on the same recording, and the two are printed side by side. With
// [transcript ms,review ms], the stand-in takes that long over the
// transcript and the review, as a model does, in the run and in its replay
// alike, so the figures show what of the host's work the run does while it
// waits on the service. QV_BENCH_STEPS sets the manual's step count (50 by
// default, a long recording's; a minute of real work has nearer ten), since
// each step costs ten full-size screenshots.
//   tests/e2e/run.sh --bench bench/analysis-run.bench.mjs [minutes] [rounds] [transcript ms,review ms]
import { execFileSync, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { drop, signIn } from "../lib/analysis.mjs";
import { benchBuilds, launchApp, makeProfile } from "../lib/app.mjs";
import { median, progress } from "../lib/bench.mjs";
import { screenRecording } from "../lib/benchMedia.mjs";
import { watchTree } from "../lib/processTree.mjs";
import { startStandin } from "../lib/standin.mjs";
import { sleep } from "../lib/webdriver.mjs";

const minutes = Number(process.argv[2] ?? 20);
const rounds = Number(process.argv[3] ?? 1);
const [transcriptDelayMs, reviewDelayMs] = (process.argv[4] ?? "0,0").split(",").map(Number);
const STEPS = Number(process.env.QV_BENCH_STEPS ?? 50);
const builds = benchBuilds();

progress(`making (or taking up) the ${minutes}-minute recording`);
const recording = screenRecording({ minutes });
const trimEndSec = minutes * 60;
const standin = await startStandin();
const work = mkdtempSync(join(tmpdir(), "qv-analysis-bench-"));
process.once("exit", () => rmSync(work, { recursive: true, force: true }));

const control = async (path, body) =>
  (await fetch(`${standin.url}/__standin/${path}`, body === undefined ? {} : { method: "POST", body: JSON.stringify(body) })).json();
// The replay needs every request's whole body, uploads and pictures too.
await control("bodies", { keep: true });
await control("ai", { active_after_polls: 0, step_count: STEPS });

/** The model's time over the transcript and the review, for the next request of each. */
async function delayModel() {
  if (transcriptDelayMs > 0) await control("scripts", { path: "/api/ai/transcribe", delay_ms: transcriptDelayMs });
  if (reviewDelayMs > 0) await control("scripts", { path: "/api/ai/gemini/generate", kind: "review", delay_ms: reviewDelayMs });
}

/** The floor of the media work: one plain FFmpeg decode of the trimmed range, sound and picture. */
function plainDecode() {
  const begun = performance.now();
  execFileSync("ffmpeg", ["-v", "error", "-nostdin", "-ss", "0", "-to", String(trimEndSec), "-i", recording, "-f", "null", "-"]);
  return performance.now() - begun;
}

// ------------------------------------------------------------- the app's run

/** One build's run: the page's view states with their times, the consent's time, the tree's memory, the requests sent. */
async function analyse(build) {
  const profile = makeProfile();
  // Automatic annotation is off by default; the run is to include it.
  mkdirSync(profile.dataDir, { recursive: true });
  writeFileSync(join(profile.dataDir, "settings.json"), JSON.stringify({ app_settings: { template: { enableAutoAnnotation: true } } }));
  const app = await launchApp({
    profile,
    binary: build.binary,
    env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") },
  });
  try {
    const { session } = app;
    progress(`${build.name}: signing in`);
    await signIn(app, standin);
    await drop(app, recording);
    // Every change of the view's rows and progress, and the consent's
    // click, in epoch milliseconds, the stand-in's clock.
    await session.execute(`
      const now = () => performance.timeOrigin + performance.now();
      window.__phases = [];
      window.__consentAt = null;
      document.addEventListener("click", (event) => {
        if (event.target.closest('[data-testid="ai-consent-agree"], [data-testid="analyze-button"]')) window.__consentAt = now();
      }, true);
      let last = "";
      const look = () => {
        const view = document.querySelector('[data-testid="analyzing-view"]');
        const shown = view
          ? [...view.querySelectorAll("[data-state]")].map((row) => row.dataset.state[0]).join("") + " " +
            view.querySelector('[data-testid="analysis-progress-text"]').textContent
          : document.querySelector('[data-testid="editor-page"]') ? "editor" : "main";
        if (shown !== last) window.__phases.push([now(), (last = shown)]);
      };
      window.__phaseTimer = setInterval(look, 10);
      return true;`);
    const firstRequest = (await control("requests")).requests.length;
    progress(`${build.name}: analysing`);
    const memory = watchTree(app.pid());
    await (await session.find('[data-testid="analyze-button"]')).click();
    // The first start asks for consent; the dialog may take a moment to open.
    await session.waitUntil(`document.querySelector('[data-testid="ai-consent-agree"], [data-testid="analyzing-view"]')`, { timeout: 30000 });
    const agree = await session.findAll('[data-testid="ai-consent-agree"]');
    if (agree.length) await agree[0].click();
    // The view may not have drawn yet; until it has, "main" is no failure.
    await session.waitUntil("window.__phases.at(-1)[1] !== 'main'", { timeout: 30000 });
    for (const deadline = Date.now() + 90 * 60_000; ; await sleep(10_000)) {
      const shown = await session.execute("return window.__phases.at(-1)[1];");
      if (shown === "editor") break;
      if (Date.now() > deadline) throw new Error(`the analysis did not end; the view shows ${shown}`);
      if (shown === "main") {
        const said = await session.execute("return document.body.innerText.replace(/\\s+/g, ' ').slice(0, 400);");
        throw new Error(`the analysis did not start or failed; the page shows: ${said}`);
      }
      progress(`${build.name}: the view shows ${shown}`);
    }
    const tree = memory.stop();
    const { phases, consentAt } = await session.execute(
      "clearInterval(window.__phaseTimer); return { phases: window.__phases, consentAt: window.__consentAt };");
    const requests = (await control("requests")).requests.map((request, index) => ({ ...request, index })).slice(firstRequest);
    return { phases, consentAt, tree, requests };
  } finally {
    await app.close();
  }
}

const UPLOAD_PATHS = ["/api/ai/gemini/upload-session", "/upload/v1beta/files", "/api/ai/gemini/file-status"];

/** Which phase of the run a request to the web API belongs to. */
function phaseOf(request) {
  const path = request.path.split("?")[0];
  if (path === "/api/ai/transcribe") return "transcript";
  if (UPLOAD_PATHS.includes(path)) return "upload";
  if (request.kind === "vision") return "annotation";
  if (request.kind) return "generate";
  return "session"; // opening and finishing the AI service session
}

/**
 * The phases' milliseconds, read off the view: the rows are audio, light
 * video, transcript, content (upload, generate and review), screenshots
 * and annotation, with the stable frames chosen between the content row's
 * end (the progress jumps to 40 %) and the screenshots row. Where the
 * upload ends inside the content row, the stand-in's log says. A build
 * that fetches the transcript while it makes the light video shows the
 * transcript's row only for what is left of it once the video is made,
 * and skips that row when the transcript came first: the transcript
 * phase is then the wait the light video did not hide.
 */
function phaseTimes({ phases, consentAt, requests }) {
  const first = (test) => phases.find(([, shown]) => test(shown))?.[0];
  // The view's states are the six rows' first letters and the progress; "main" and "editor" are none.
  const row = (i) => (shown) => /^[acp]{6} /.test(shown) && shown[i] === "a";
  const at = {
    audio: first(row(0)),
    lightVideo: first(row(1)),
    transcript: first(row(2)),
    content: first(row(3)),
    stableFrames: first((shown) => shown.endsWith(" 40%")),
    screenshots: first(row(4)),
    annotation: first(row(5)),
    editor: first((shown) => shown === "editor"),
  };
  const uploadEnd = Math.max(...requests.filter((r) => phaseOf(r) === "upload").map((r) => r.replied_at));
  return {
    audio: at.lightVideo - at.audio,
    lightVideo: (at.transcript ?? at.content) - at.lightVideo,
    transcript: at.content - (at.transcript ?? at.content),
    upload: uploadEnd - at.content,
    generate: at.stableFrames - uploadEnd,
    stableFrames: at.screenshots - at.stableFrames,
    screenshots: (at.annotation ?? at.editor) - at.screenshots,
    annotation: at.annotation === undefined ? 0 : at.editor - at.annotation,
    whole: at.editor - consentAt,
  };
}

// ------------------------------------------------------------- the AI floor

// The ids the stand-in hands out and later requests carry: analysis
// sessions, upload addresses and uploaded files. A replay gets new ones,
// which take the old ones' places in the requests that follow.
const ID_KINDS = [/as_[0-9a-f]{16}/g, /upload_id=([0-9a-f]{16})/g, /files\/([0-9a-f]{16})/g];
const idsIn = (text, pattern) => [...text.matchAll(pattern)].map((match) => match[1] ?? match[0]);
const SENT_BY_CURL = new Set(["host", "content-length", "connection", "transfer-encoding", "expect", "accept-encoding"]);

/** Replays the run's requests with curl, one after another; the milliseconds each phase's took. */
function replay(requests) {
  const old = ID_KINDS.map(() => []);
  const fresh = ID_KINDS.map(() => []);
  const remember = (list, ids) => ids.forEach((id) => list.includes(id) || list.push(id));
  const times = {};
  for (const request of requests) {
    const bodyFile = join(work, "body");
    const replyFile = join(work, "reply");
    execFileSync("curl", ["-sS", "-f", "-o", bodyFile, `${standin.url}/__standin/bodies?index=${request.index}`]);
    const json = /json/.test(request.headers.find(([name]) => name === "content-type")?.[1] ?? "");
    const body = json ? readFileSync(bodyFile, "utf8") : null;
    const headers = request.headers.filter(([name]) => !SENT_BY_CURL.has(name)).map(([name, value]) => [name, value]);
    let path = request.path;
    const sent = () => [path, ...headers.map(([, value]) => value), body ?? ""].join("\n");
    ID_KINDS.forEach((pattern, k) => remember(old[k], idsIn(sent(), pattern)));
    const swap = (text) => ID_KINDS.reduce((out, pattern, k) =>
      old[k].reduce((done, id, n) => (fresh[k][n] ? done.replaceAll(id, fresh[k][n]) : done), out), text);
    path = swap(path);
    headers.forEach((pair) => (pair[1] = swap(pair[1])));
    if (json) writeFileSync(bodyFile, swap(body));
    const args = ["-sS", "-o", replyFile, "-w", "%{http_code}", "-X", request.method, "-H", "Expect:",
      ...headers.flatMap(([name, value]) => ["-H", `${name}: ${value}`]), "--data-binary", `@${bodyFile}`, `${standin.url}${path}`];
    const begun = performance.now();
    const run = spawnSync("curl", args, { encoding: "utf8" });
    const took = performance.now() - begun;
    if (run.status !== 0 || !run.stdout.startsWith("2")) {
      throw new Error(`the replay of ${request.method} ${request.path} got ${run.stdout} ${run.stderr} ${readFileSync(replyFile, "utf8").slice(0, 300)}`);
    }
    const reply = readFileSync(replyFile, "utf8");
    ID_KINDS.forEach((pattern, k) => remember(fresh[k], idsIn(reply, pattern)));
    const phase = phaseOf(request);
    times[phase] = (times[phase] ?? 0) + took;
  }
  return times;
}

// ------------------------------------------------------------------ rounds

/** Each build's figures, round by round: the build and its floors take turns. */
async function measureAll() {
  const results = Object.fromEntries(builds.map((build) => [build.name, []]));
  for (let round = 0; round < rounds; round++) {
    for (const build of builds) {
      progress(`round ${round + 1} of ${rounds}, ${build.name}: the plain decode`);
      const decode = plainDecode();
      await delayModel();
      const run = await analyse(build);
      progress(`round ${round + 1} of ${rounds}, ${build.name}: replaying the ${run.requests.length} requests with curl`);
      // The replay's own bodies are not needed again.
      await control("bodies", { keep: false });
      await delayModel();
      const ai = replay(run.requests);
      await control("bodies", { keep: true });
      const vision = run.requests.filter((r) => r.kind === "vision").length;
      results[build.name].push({ decode, ai, vision, tree: run.tree, times: phaseTimes(run) });
    }
  }
  return results;
}

// ------------------------------------------------------------------ report

const PHASES = [
  ["audio", "audio"], ["lightVideo", "light video"], ["transcript", "transcript"], ["upload", "upload"],
  ["generate", "generate"], ["stableFrames", "stable frames"], ["screenshots", "screenshots"], ["annotation", "annotation"],
];
const MEDIA = ["audio", "lightVideo", "stableFrames", "screenshots"];
const AI = ["transcript", "upload", "generate", "annotation"];
const med = (list, pick) => median(list.map(pick));
const sum = (object, keys) => keys.reduce((total, key) => total + (object[key] ?? 0), 0);
const aiTotal = (ai) => Object.values(ai).reduce((a, b) => a + b, 0);

/** Each row: a label, and per build its median time in the run, its floor (or null) and what the floor is. */
function rowsOf(list) {
  const rows = PHASES.map(([key, label]) => ({
    label,
    run: med(list, (r) => r.times[key]),
    floor: AI.includes(key) ? med(list, (r) => r.ai[key] ?? 0) : null,
  }));
  rows.push({ label: "media phases", run: med(list, (r) => sum(r.times, MEDIA)), floor: med(list, (r) => r.decode) });
  rows.push({ label: "AI phases", run: med(list, (r) => sum(r.times, AI)), floor: med(list, (r) => aiTotal(r.ai)) });
  rows.push({ label: "whole run", run: med(list, (r) => r.times.whole), floor: med(list, (r) => r.decode + aiTotal(r.ai)) });
  return rows;
}

const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
const x = (value) => (Number.isFinite(value) ? `${value.toFixed(2)}×` : "-");
const mib = (value) => `${value.toFixed(0)} MiB`;
const loadAtStart = loadavg()[0];
let results;
try {
  results = await measureAll();
} finally {
  standin.stop();
}
const names = builds.map((build) => build.name);
const table = Object.fromEntries(names.map((name) => [name, rowsOf(results[name])]));

console.log(`\nrecording: ${minutes} min screen-like 1920x1080 H.264 at 30 fps with AAC sound, trimmed to the whole of it; ` +
  `manual: ${STEPS} steps, automatic annotation on; ${rounds} round(s), medians; ` +
  `the stand-in takes ${transcriptDelayMs} ms over the transcript and ${reviewDelayMs} ms over the review`);
console.log(`machine: ${availableParallelism()} cores for this run, load average ${loadAtStart.toFixed(1)} at the start, ${loadavg()[0].toFixed(1)} at the end`);
console.log("floors: media phases - one plain FFmpeg decode of the trimmed range; AI phases - the run's requests replayed with curl " +
  "to the stand-in; whole run (consent to editor) - the two together");
const header = ["phase".padEnd(14), ...names.flatMap((name) => [`${name}`.padStart(11), "floor".padStart(10), "×floor".padStart(8)])];
if (names.length === 2) header.push("after/before".padStart(13));
console.log(header.join(" "));
table[names[0]].forEach((_, i) => {
  const cells = [table[names[0]][i].label.padEnd(14)];
  for (const name of names) {
    const { run, floor } = table[name][i];
    cells.push(s(run).padStart(11), (floor === null ? "" : s(floor)).padStart(10), (floor === null ? "" : x(run / floor)).padStart(8));
  }
  if (names.length === 2) cells.push(x(table.after[i].run / table.before[i].run).padStart(13));
  console.log(cells.join(" "));
});

console.log("\nthe app's process tree over the run (peak of the summed resident memory, target 1024 MiB):");
for (const name of names) {
  const list = results[name];
  const peak = med(list, (r) => r.tree.peakSumMiB);
  const last = list.at(-1).tree;
  const composition = Object.entries(last.atPeak)
    .map(([process, { mib: value, count }]) => `${count > 1 ? `${count}× ` : ""}${process} ${mib(value)}`).join(", ");
  const own = Object.entries(last.peaks).map(([process, value]) => `${process} ${mib(value)}`).join(", ");
  console.log(`${name.padEnd(7)} peak ${mib(peak)}; at the peak: ${composition}; each process's own peak: ${own}`);
  if (list.some((r) => r.vision === 0)) console.log(`${name.padEnd(7)} sent no vision requests: its annotation phase did not run`);
}
if (names.length === 2) {
  const [before, after] = names.map((name) => med(results[name], (r) => r.tree.peakSumMiB));
  console.log(`after/before: ${x(after / before)}`);
}
