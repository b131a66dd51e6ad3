// Launch figures of the built app (QV_APP_BINARY, normally the optimised
// build folder's): from the process start to the page's first paint and to
// the sign-in screen standing ready, over several fresh profiles, beside
// the floor: a bare GTK window with a web view loading an empty page; and
// the time tools/run.sh spends before it starts the app when nothing
// changed, measured in a build folder of the benchmark's own, so the
// user's build is left as it is.
//   tests/e2e/run.sh --bench bench/launch.bench.mjs [launches]
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { launchApp, repoRoot } from "../lib/app.mjs";
import { median, summary } from "../lib/bench.mjs";
import { startTicks } from "../lib/processTree.mjs";
import { sleep } from "../lib/webdriver.mjs";

const launches = Number(process.argv[2] ?? 5);

/** When a process started, in milliseconds since the epoch (to the kernel's clock tick). */
function processStartMs(pid) {
  const ticks = startTicks(pid);
  if (ticks === null) throw new Error(`process ${pid} ended before its start was read`);
  const bootSec = Number(readFileSync("/proc/stat", "utf8").match(/^btime (\d+)$/m)[1]);
  const ticksPerSec = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
  return bootSec * 1000 + (ticks * 1000) / ticksPerSec;
}

async function waitForPid(app) {
  for (let i = 0; i < 200 && !app.pid(); i++) await sleep(25);
  return app.pid();
}

/** Page times in epoch milliseconds: the first paint and the sign-in screen's ready mark. */
async function pageTimes(session) {
  return session.waitUntil(
    `(() => {
      const ready = performance.getEntriesByName("signin-ready")[0];
      if (!ready) return null;
      const paints = performance.getEntriesByType("paint");
      const paint = paints.find((p) => p.name === "first-contentful-paint") ?? paints[0];
      return { origin: performance.timeOrigin, paint: paint ? paint.startTime : null, ready: ready.startTime };
    })()`,
    { timeout: 30000 },
  );
}

function inMs(values) {
  const { median, min, max } = summary(values);
  return `median ${median.toFixed(0)} ms, min ${min.toFixed(0)} ms, max ${max.toFixed(0)} ms`;
}

const benchBuild = join(repoRoot, "build-launch-bench");
mkdirSync(benchBuild, { recursive: true });

/** The floor: the bare web view's start to its empty page loaded, once per launch. */
async function blankViewLaunches() {
  const binary = join(benchBuild, "blank-view");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", binary, join(repoRoot, "tests/e2e/bench/blank_view.c"), ...flags]);
  const times = [];
  for (let i = 0; i < launches; i++) {
    const child = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    child.stdout.on("data", (data) => (output += data));
    const started = processStartMs(child.pid);
    await new Promise((resolve) => child.once("exit", resolve));
    times.push(Number(output.trim()) - started);
  }
  return times;
}

const toPaint = [];
const toReady = [];
for (let i = 0; i < launches; i++) {
  const app = await launchApp({ locale: "en_US.UTF-8" });
  try {
    const started = processStartMs(await waitForPid(app));
    const times = await pageTimes(app.session);
    if (times.paint !== null) toPaint.push(times.origin + times.paint - started);
    toReady.push(times.origin + times.ready - started);
  } finally {
    await app.close();
  }
}

const floor = await blankViewLaunches();
const ratio = (values) => `${(median(values) / median(floor)).toFixed(2)}× the floor`;
console.log(`floor, bare web view -> empty page loaded (${launches} launches): ${inMs(floor)}`);
console.log(`launch -> first paint (${toPaint.length} of ${launches} launches): ${toPaint.length ? `${inMs(toPaint)}, ${ratio(toPaint)}` : "the web view reports no paint timing"}`);
console.log(`launch -> sign-in screen ready (${launches} launches): ${inMs(toReady)}, ${ratio(toReady)}`);

// What tools/run.sh runs before the app, once to bring everything up to
// date and then again with nothing changed; the floor of the second run is
// nothing at all, so it is shown in seconds.
function runTools() {
  const seconds = {};
  // The same steps and arguments as tools/run.sh.
  for (const [script, args] of [["tools/install-deps.sh", []], ["tools/build.sh", [benchBuild, "quorvalent"]]]) {
    const begun = performance.now();
    const run = spawnSync(join(repoRoot, script), args, { cwd: repoRoot, stdio: ["ignore", "pipe", "pipe"] });
    if (run.status !== 0) throw new Error(`${script} failed: ${run.stderr}`);
    seconds[script] = (performance.now() - begun) / 1000;
  }
  return seconds;
}
runTools();
const second = runTools();
const total = Object.values(second).reduce((a, b) => a + b, 0);
console.log(`second tools/run.sh, nothing changed, before the app starts: ${total.toFixed(1)} s (` +
  Object.entries(second).map(([script, s]) => `${script} ${s.toFixed(1)} s`).join(", ") + ")");
