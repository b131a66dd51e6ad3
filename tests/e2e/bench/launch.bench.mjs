// Launch figures of the built app (QV_APP_BINARY, normally the optimised
// build folder's): from the process start to the page's first paint and to
// the sign-in screen standing ready, over several fresh profiles, each
// launch followed by one of the floor, a bare GTK window with a web view
// loading an empty page, so that both see the same load on the machine.
// Then the time tools/run.sh spends before it starts the app when nothing
// changed, beside the checks it cannot do without (one package query,
// reading the page's files, the build tool finding the host up to date),
// also taking turns. Everything the benchmark builds goes into a temporary
// folder, removed at the end, so the checkout is left as it is; the first
// tools/run.sh there builds the host from scratch (0 tool rounds skip it).
//   tests/e2e/run.sh --bench bench/launch.bench.mjs [launches] [tool rounds]
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { launchApp, repoRoot } from "../lib/app.mjs";
import { median, progress, summary } from "../lib/bench.mjs";
import { startTicks } from "../lib/processTree.mjs";
import { sleep } from "../lib/webdriver.mjs";

const launches = Number(process.argv[2] ?? 5);
const toolRounds = Number(process.argv[3] ?? 3);

const work = mkdtempSync(join(tmpdir(), "qv-launch-bench-"));
process.once("exit", () => rmSync(work, { recursive: true, force: true }));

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

/** One launch of the app: milliseconds from its start to the first paint (null when unreported) and to ready. */
async function appLaunch() {
  const app = await launchApp({ locale: "en_US.UTF-8" });
  try {
    const started = processStartMs(await waitForPid(app));
    const times = await pageTimes(app.session);
    return {
      paint: times.paint === null ? null : times.origin + times.paint - started,
      ready: times.origin + times.ready - started,
    };
  } finally {
    await app.close();
  }
}

const blankView = join(work, "blank-view");
const webkitFlags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
execFileSync("cc", ["-O2", "-o", blankView, join(repoRoot, "tests/e2e/bench/blank_view.c"), ...webkitFlags]);

/** One launch of the floor: milliseconds from the bare web view's start to its empty page loaded. */
async function blankViewLaunch() {
  const child = spawn(blankView, [], { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (data) => (output += data));
  const started = processStartMs(child.pid);
  await new Promise((resolve) => child.once("exit", resolve));
  return Number(output.trim()) - started;
}

const milliseconds = (values) => {
  const { median, min, max } = summary(values);
  return `median ${median.toFixed(0)} ms (min ${min.toFixed(0)}, max ${max.toFixed(0)})`;
};
const seconds = (values) => {
  const { median, min, max } = summary(values);
  return `median ${median.toFixed(2)} s (min ${min.toFixed(2)}, max ${max.toFixed(2)})`;
};
const ratio = (values, floor) => `${(median(values) / median(floor)).toFixed(2)}× the floor`;

const floor = [];
const toPaint = [];
const toReady = [];
for (let i = 0; i < launches; i++) {
  progress(`launch ${i + 1} of ${launches}`);
  // Which of the two goes first changes round by round, so neither always
  // meets the machine just after the other has warmed its caches.
  const pair = [appLaunch, blankViewLaunch];
  if (i % 2) pair.reverse();
  for (const run of pair) {
    const result = await run();
    if (run === blankViewLaunch) floor.push(result);
    else {
      if (result.paint !== null) toPaint.push(result.paint);
      toReady.push(result.ready);
    }
  }
}
console.log(`machine: ${availableParallelism()} cores for this run, load average ${loadavg()[0].toFixed(1)}`);
console.log(`floor, bare web view -> empty page loaded (${launches} launches): ${milliseconds(floor)}`);
console.log(`launch -> first paint (${toPaint.length} of ${launches} launches): ${toPaint.length ? `${milliseconds(toPaint)}, ${ratio(toPaint, floor)}` : "the web view reports no paint timing"}`);
console.log(`launch -> sign-in screen ready (${launches} launches): ${milliseconds(toReady)}, ${ratio(toReady, floor)}`);

// What tools/run.sh runs before the app: once to bring the benchmark's own
// build folder up to date (a full host build), then, timed, again with
// nothing changed.
const toolsBuild = join(work, "build");
function runTools() {
  const times = {};
  // The same steps and arguments as tools/run.sh.
  for (const [script, args] of [["tools/install-deps.sh", []], ["tools/build.sh", [toolsBuild, "quorvalent"]]]) {
    const begun = performance.now();
    const run = spawnSync(join(repoRoot, script), args, { cwd: repoRoot, stdio: ["ignore", "pipe", "pipe"] });
    if (run.status !== 0) throw new Error(`${script} failed: ${run.stderr}`);
    times[script] = (performance.now() - begun) / 1000;
  }
  return times;
}

// The floor of a run with nothing changed: the checks themselves, done by
// the plain commands. One query of the package list, every file of the
// page read once (what the page build's digest reads), and the build tool's
// own finding that the host is up to date.
const packages = readFileSync(join(repoRoot, "tools/debian-packages.txt"), "utf8")
  .split("\n").map((line) => line.trim()).filter((line) => line && !line.startsWith("#"));
function runChecks() {
  const begun = performance.now();
  spawnSync("dpkg-query", ["-W", "-f=${db:Status-Status} ${Package}\\n", ...packages], { stdio: "ignore" });
  const page = join(repoRoot, "page");
  const read = spawnSync("sh", ["-c", "find . -path ./node_modules -prune -o -path ./dist -prune -o -type f -print0 | xargs -0 cat"], {
    cwd: page, stdio: ["ignore", "ignore", "pipe"],
  });
  if (read.status !== 0) throw new Error(`reading the page's files failed: ${read.stderr}`);
  const make = spawnSync("cmake", ["--build", toolsBuild, "--target", "quorvalent"], { stdio: ["ignore", "ignore", "pipe"] });
  if (make.status !== 0) throw new Error(`the up-to-date build failed: ${make.stderr}`);
  return (performance.now() - begun) / 1000;
}

function toolFigures() {
  progress("bringing the benchmark's own build folder up to date (a full host build)");
  runTools();
  const toolRuns = [];
  const checks = [];
  for (let i = 0; i < toolRounds; i++) {
    progress(`tools round ${i + 1} of ${toolRounds}`);
    const pair = [() => toolRuns.push(runTools()), () => checks.push(runChecks())];
    if (i % 2) pair.reverse();
    for (const run of pair) run();
  }
  const totals = toolRuns.map((times) => Object.values(times).reduce((a, b) => a + b, 0));
  const perScript = Object.keys(toolRuns[0])
    .map((script) => `${script} median ${median(toolRuns.map((times) => times[script])).toFixed(2)} s`).join(", ");
  console.log(`floor, the checks alone (package query, page files read, host up to date; ${toolRounds} rounds): ${seconds(checks)}`);
  console.log(`second tools/run.sh, nothing changed, before the app starts (${toolRounds} rounds): ${seconds(totals)}, ${ratio(totals, checks)} (${perScript})`);
}
if (toolRounds > 0) toolFigures();
