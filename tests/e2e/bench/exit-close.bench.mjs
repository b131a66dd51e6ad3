// Figures for closing the window while the host has a long queue of FFmpeg
// runs (a screenshot extraction of 320 far-apart times on a 1080p
// recording): the time from the close request until no process of the app's
// tree is left, idle and with every core kept busy by the bench. Each
// condition's idle figure without queued work (a plain close) is the floor.
// With QV_APP_BINARY_BEFORE set, that build is measured too, in alternation
// with QV_APP_BINARY, so both see the same machine.
//   tests/e2e/run.sh --bench bench/exit-close.bench.mjs [rounds]
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { signIn } from "../lib/analysis.mjs";
import { benchBuilds, launchApp, makeProfile } from "../lib/app.mjs";
import { median, progress, summary } from "../lib/bench.mjs";
import { ffmpegRuns, processTree, startTicks } from "../lib/processTree.mjs";
import { SIGNED_IN, SIGNED_OUT, startStandin } from "../lib/standin.mjs";
import { sleep } from "../lib/webdriver.mjs";

const rounds = Number(process.argv[2] ?? 5);
const SHOTS = 320;
const MINUTES = 4;
const POLL_MS = 20;
const GIVE_UP_MS = 60_000;

const builds = benchBuilds();

const standin = await startStandin();
const mediaProfile = makeProfile();
const recording = join(mediaProfile.root, "recording.mp4");
progress(`writing a ${MINUTES}-minute 1080p recording`);
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `testsrc2=size=1920x1080:rate=30:duration=${MINUTES * 60}`,
  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", recording]);

const processName = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
};

/** Every core busy with a hashing loop, until stopped. */
function startLoad() {
  const hogs = Array.from({ length: availableParallelism() }, () =>
    spawn("sha256sum", ["/dev/zero"], { stdio: "ignore" }));
  return () => Promise.all(hogs.map((hog) => new Promise((done) => {
    if (hog.exitCode !== null || hog.signalCode !== null) return done();
    hog.once("exit", done);
    hog.kill("SIGKILL");
  })));
}

async function signedInApp(build, profile) {
  const app = await launchApp({ profile, binary: build.binary, env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") } });
  const { session } = app;
  await session.waitFor(`${SIGNED_IN}, ${SIGNED_OUT}`, { timeout: 30000 });
  if ((await session.findAll(SIGNED_IN)).length === 0) {
    await signIn(app, standin);
    await session.waitFor(SIGNED_IN, { timeout: 30000 });
  }
  return app;
}

/** Starts the extraction from the page without waiting for it; resolves once `atLeast` FFmpeg runs are under way. */
async function queueScreenshots(app, round, atLeast = 3) {
  const end = MINUTES * 60;
  const timestamps = Array.from({ length: SHOTS }, (_, i) => (end * (i + 0.5)) / SHOTS);
  const imageIds = timestamps.map((_, i) => `img_${String(i + 1).padStart(4, "0")}`);
  await app.session.execute(
    `window.__extracted = null;
     window.__qvHost.invoke("extract_screenshots", arguments[0]).then(
       () => { window.__extracted = "done"; }, (e) => { window.__extracted = String(e?.message ?? e); });
     return true;`,
    { videoPath: recording, sessionId: `bench_close_${round}`, timestamps, imageIds },
  );
  const deadline = Date.now() + 30000;
  for (;;) {
    const ffmpegs = ffmpegRuns(app.pid());
    if (ffmpegs.length >= atLeast) return ffmpegs.length;
    if (Date.now() > deadline) {
      const answer = await app.session.execute("return window.__extracted;");
      throw new Error(`only ${ffmpegs.length} FFmpeg runs started; the command answered ${answer}`);
    }
    await sleep(POLL_MS);
  }
}

/**
 * Asks the window to close as its close button does, and answers the time
 * from that request until every process the app's tree held is gone. Known
 * processes are kept by id, so one that outlives the host (and so leaves
 * its tree for init's) still counts.
 */
async function timedClose(app) {
  const root = app.pid();
  // A process is told apart from a later one with the same id by its start time.
  const known = new Map();
  const learn = () => {
    for (const pid of processTree(root)) {
      const start = startTicks(pid);
      if (start && !known.has(pid)) known.set(pid, start);
    }
  };
  learn();
  // The request goes out shortly after the driver has its answer, since the
  // window may be gone before a reply could be sent; the page tells when.
  const requestedAt = await app.session.execute(
    `setTimeout(() => window.__qvHost.invoke("plugin:window|close"), 50); return Date.now() + 50;`);
  let left = [];
  for (;;) {
    learn();
    left = [...known].filter(([pid, start]) => startTicks(pid) === start);
    const now = Date.now();
    if (left.length === 0) return { ms: now - requestedAt, peak: known.size };
    if (now - requestedAt > GIVE_UP_MS) {
      const names = left.map(([pid]) => processName(pid)).join(", ");
      throw new Error(`the app's tree outlived ${GIVE_UP_MS / 1000} s: ${names}`);
    }
    await sleep(POLL_MS);
  }
}

const conditions = [
  { name: "plain close, idle", queued: false, load: false },
  { name: "queued, idle", queued: true, load: false },
  { name: "queued, loaded", queued: true, load: true },
];
const figures = new Map(); // `${build} ${condition}` -> ms[]
const ffmpegsSeen = new Map();
const profiles = new Map(builds.map((build) => [build.name, makeProfile()]));

try {
  for (let round = 1; round <= rounds; round++) {
    for (const condition of conditions) {
      for (const build of builds) {
        progress(`round ${round}: ${build.name}, ${condition.name}`);
        const app = await signedInApp(build, profiles.get(build.name));
        let stopLoad = null;
        try {
          if (condition.load) stopLoad = startLoad();
          if (condition.queued) {
            const running = await queueScreenshots(app, round);
            const key = `${build.name} ${condition.name}`;
            ffmpegsSeen.set(key, Math.max(ffmpegsSeen.get(key) ?? 0, running));
          } else {
            await sleep(500);
          }
          const { ms } = await timedClose(app);
          const key = `${build.name} ${condition.name}`;
          figures.set(key, [...(figures.get(key) ?? []), ms]);
          progress(`  ${ms} ms`);
        } finally {
          if (stopLoad) await stopLoad();
          await app.close();
        }
      }
    }
  }

  const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
  console.log(`close with ${SHOTS} screenshot runs queued on a ${MINUTES}-minute 1080p recording; ${rounds} rounds; ` +
    `${availableParallelism()} cores; tree polled every ${POLL_MS} ms`);
  console.log("build    condition            median      min      max   median/floor");
  for (const build of builds) {
    const floor = median(figures.get(`${build.name} ${conditions[0].name}`));
    for (const condition of conditions) {
      const { median, min, max } = summary(figures.get(`${build.name} ${condition.name}`));
      console.log(`${build.name.padEnd(8)} ${condition.name.padEnd(18)} ${s(median).padStart(8)} ${s(min).padStart(8)} ` +
        `${s(max).padStart(8)} ${(median / floor).toFixed(2).padStart(9)}×`);
    }
  }
  for (const [key, count] of ffmpegsSeen) console.log(`${key}: up to ${count} FFmpeg runs at the close`);
  if (builds.length === 2) {
    for (const condition of conditions.slice(1)) {
      const before = median(figures.get(`before ${condition.name}`));
      const after = median(figures.get(`after ${condition.name}`));
      console.log(`${condition.name}: after/before ${(after / before).toFixed(2)}×`);
    }
  }
} finally {
  standin.stop();
}
