// What large AI answers inside the caps cost the real app against the
// stand-in, each beside a control answer of ordinary size (three short
// steps) run just before it on the same app, run by run:
//   - the time from the answer's last byte to the editor, or to the refusal;
//   - the web process's growth over its size when the run started;
//   - the longest gap between two painted frames after that last byte.
// The answers: 3 steps with 305 actions of 9,000 characters each (8 MB);
// 500 steps with 50 actions of 300 characters each (8 MB, all kept);
// 7 MB that do not parse (a large answer cut short); and 0.5 MB cut short,
// which is repaired. For each, where the time after the last byte went: the
// page until the review request arrived, the review's answer, the page until
// the stable frames started, the stable frames, the screenshots, and the
// rest until the editor showed, each with its longest frame gap. Then the
// repair's own cost per MiB in the page's answer worker beside JSON.parse
// of the same size in the window, and the same two in Node, alternated run
// by run.
//   tests/e2e/run.sh --bench bench/oversized-answer.bench.mjs [rounds] [case...]
// where a case is one of the keys below (all of them when none is named).
import { readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { clickWhenFree, control, GENERATE, makeRecording, signIn } from "../lib/analysis.mjs";
import { launchApp, makeProfile, repoRoot } from "../lib/app.mjs";
import { median, progress } from "../lib/bench.mjs";
import { memoryOf, treeMemory } from "../lib/processTree.mjs";
import { startStandin } from "../lib/standin.mjs";
import { sleep } from "../lib/webdriver.mjs";

const rounds = Number(process.argv[2] ?? 2);
const chosen = process.argv.slice(3);

const CONTROL = { name: "control: 3 short steps", script: { step_count: 3 } };
const ALL_CASES = [
  { key: "long-actions", name: "3 steps of 305 actions of 9,000 characters", script: { step_count: 3, action_count: 305, action_length: 9000 } },
  { key: "500-steps", name: "500 steps of 50 actions of 300 characters", script: { step_count: 500, action_count: 49, action_length: 300 } },
  { key: "unparseable", name: "7 MB that do not parse", script: { step_count: 3, step_padding: 3_300_000, answer: "truncated" } },
  { key: "repaired", name: "0.5 MB cut short, repaired", script: { step_count: 3, step_padding: 240_000, answer: "truncated" } },
];
const CASES = chosen.length ? ALL_CASES.filter(({ key }) => chosen.includes(key)) : ALL_CASES;
if (CASES.length < Math.max(chosen.length, 1)) {
  throw new Error(`unknown case among ${chosen.join(", ")}; the cases are ${ALL_CASES.map(({ key }) => key).join(", ")}`);
}

// Painted frames, timed by the page: each gap past 50 ms with the wall-clock
// time it ended, so the gaps after the answer's last byte can be told from
// those of the phases before it. A frame that never comes shows as one long gap.
const FRAME_PROBE = `
  window.__frames = { last: performance.now(), gaps: [], on: true };
  const tick = (now) => {
    const frames = window.__frames;
    if (now - frames.last > 50) frames.gaps.push([Date.now(), now - frames.last]);
    frames.last = now;
    if (frames.on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return true;`;
const FRAME_GAPS = `
  const frames = window.__frames;
  frames.on = false;
  return [...frames.gaps, [Date.now(), performance.now() - frames.last]];`;
// When the run's progress figure and active row first showed each value,
// recorded by the page as it draws them, so a stalled driver cannot delay it.
const PHASE_PROBE = `
  window.__phases = [];
  const seen = new Set();
  const note = () => {
    const progress = document.querySelector('[data-testid="analysis-progress-text"]')?.textContent ?? "";
    const row = document.querySelector('[data-testid^="analysis-step-"][data-state="active"]')?.dataset.testid ?? "";
    const editor = document.querySelector('[data-testid="editor-page"]') ? "editor" : "";
    for (const mark of [progress, row, editor]) {
      if (mark && !seen.has(mark)) {
        seen.add(mark);
        window.__phases.push([mark, Date.now()]);
      }
    }
  };
  window.__phaseWatch?.disconnect();
  window.__phaseWatch = new MutationObserver(note);
  window.__phaseWatch.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  return true;`;
const PHASES = `window.__phaseWatch?.disconnect(); return Object.fromEntries(window.__phases ?? []);`;

/** The longest gap that ended after `since` (wall-clock milliseconds). */
const longestGapSince = (gaps, since) => Math.max(0, ...gaps.filter(([end]) => end > since).map(([, gap]) => gap));

const OUTCOME = `
  const error = document.querySelector('[data-testid="analysis-error"]');
  if (error) return "refused: " + error.textContent;
  return document.querySelector('[data-testid="editor-page"]') ? "editor" : "";`;

/**
 * Seconds spent in each phase after the answer's last byte, from the
 * stand-in's clock and the page's marks (40 % is shown as the stable frames
 * start, the images row once the screenshots start), each with the longest
 * frame gap that ended within it.
 */
function phasesOf(answerEnd, review, marks, endedAt, gaps) {
  const points = [
    ["page until the review went out", review?.received_at],
    ["the review's answer", review?.replied_at],
    ["page until the stable frames", marks["40%"]],
    ["stable frames", marks["analysis-step-EXTRACTING_IMAGES"]],
    ["screenshots", marks["analysis-step-AUTO_ANNOTATING"] ?? marks["95%"] ?? marks.editor],
    ["to the editor", marks.editor ?? endedAt],
  ];
  const phases = {};
  let from = answerEnd;
  for (const [name, at] of points) {
    if (!from || !at) continue;
    const longest = Math.max(0, ...gaps.filter(([end]) => end > from && end <= at).map(([, gap]) => gap));
    phases[name] = { seconds: (at - from) / 1000, gapMs: longest };
    from = at;
  }
  return phases;
}

async function backToIntake(session) {
  const close = await session.findAll('[data-testid="editor-close-button"]');
  if (close.length) {
    await close[0].click();
    const confirm = await session.waitFor('[data-testid="confirm-ok-button"]', { timeout: 5000 }).catch(() => null);
    if (confirm) await confirm.click();
  }
  await session.waitFor('[data-testid="analyze-button"]', { timeout: 60000 });
}

/** One run of the analysis with the answer of `script`: its figures, or its outcome when it never ended. */
async function runOnce(app, standin, web, { script }) {
  const { session } = app;
  await control(standin, "scripts", { path: GENERATE, kind: "analysis", ...script });
  const requestsBefore = (await control(standin, "requests")).requests.length;
  const startMiB = memoryOf(web).rssMiB;
  await session.execute(FRAME_PROBE);
  await session.execute(PHASE_PROBE);
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  const agree = await session.findAll('[data-testid="ai-consent-agree"]');
  if (agree.length) await agree[0].click();

  // Sampled on a timer of its own: a stalled page holds up the driver's calls.
  let peakMiB = startMiB;
  const sampler = setInterval(() => (peakMiB = Math.max(peakMiB, memoryOf(web)?.rssMiB ?? 0)), 20);
  let outcome = "";
  let endedAt = 0;
  for (const deadline = Date.now() + 10 * 60_000; !outcome && Date.now() < deadline; ) {
    outcome = await session.execute(OUTCOME).catch(() => "");
    endedAt = Date.now();
    if (!outcome) await sleep(100);
  }
  clearInterval(sampler);
  const gaps = await session.execute(FRAME_GAPS);
  const marks = await session.execute(PHASES);
  const requests = (await control(standin, "requests")).requests.slice(requestsBefore);
  const answer = requests.find((request) => request.path === GENERATE && request.kind === "analysis");
  const review = requests.find((request) => request.path === GENERATE && request.kind === "review");
  const figures = {
    outcome: outcome || "none within 10 min",
    seconds: answer?.replied_at ? (endedAt - answer.replied_at) / 1000 : NaN,
    growthMiB: peakMiB - startMiB,
    gapMs: longestGapSince(gaps, answer?.replied_at ?? 0),
    phases: phasesOf(answer?.replied_at, review, marks, endedAt, gaps),
  };
  const cancel = await session.findAll('[data-testid="analysis-cancel-button"]');
  if (cancel.length) await cancel[0].click();
  await backToIntake(session);
  return figures;
}

// Manuals of Japanese notes cut short, and the same made whole again, for the repair's cost.
const note = "ボタンを押して次の画面に進みます。".repeat(200);
const manualOf = (chars) => {
  const steps = Array.from({ length: Math.ceil(chars / note.length) + 1 }, (_, n) => ({ stepTitle: `手順${n}`, notes: [note] }));
  return JSON.stringify({ title: "T", chapters: [{ steps }] }, null, 2).slice(0, chars);
};
const whole = (text) => `${text.slice(0, text.lastIndexOf("{"))}{}]}]}`;
const REPAIR_SIZES_KIB = [256, 512];
const REPAIR_RUNS = 5;

// One reply through the page's own answer worker, from its bytes to the
// manual, as the app reads a generate reply: milliseconds from the post to
// the worker's answer, a fresh worker each time. Beside it the window's own
// JSON.parse of the text made whole, the floor.
const IN_WORKER = `
  const [workerUrl, text] = arguments;
  const done = arguments[arguments.length - 1];
  const body = new TextEncoder().encode(JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] }));
  const start = performance.now();
  const worker = new Worker(workerUrl, { type: "module" });
  worker.onmessage = () => { worker.terminate(); done(performance.now() - start); };
  worker.onerror = (event) => { worker.terminate(); done("worker failed: " + event.message); };
  worker.postMessage(body);`;
// The page's clock is coarse, and one parse of half a MiB takes less than
// a tick: the parse is repeated for a tenth of a second and timed on average.
const PARSE_HERE = `
  const start = performance.now();
  let times = 0;
  do {
    JSON.parse(arguments[0]);
    times += 1;
  } while (performance.now() - start < 100);
  return (performance.now() - start) / times;`;

/** The repair's cost in the page's answer worker beside JSON.parse in the window, alternated run by run. */
async function repairInTheWindow(session) {
  const worker = readdirSync(join(repoRoot, "page/dist/assets")).find((name) => /^answerWorker-.*\.js$/.test(name));
  if (!worker) return ["no answer worker among the page's built assets"];
  const lines = [];
  for (const kib of REPAIR_SIZES_KIB) {
    const cut = manualOf(kib * 1024);
    const valid = whole(cut);
    const repairedMs = [];
    const parsedMs = [];
    const parseHereMs = [];
    for (let run = 0; run < REPAIR_RUNS; run++) {
      parsedMs.push(await session.executeAsync(IN_WORKER, `/assets/${worker}`, valid));
      repairedMs.push(await session.executeAsync(IN_WORKER, `/assets/${worker}`, cut));
      parseHereMs.push(await session.execute(PARSE_HERE, valid));
    }
    const failed = [...repairedMs, ...parsedMs].find((value) => typeof value === "string");
    if (failed) return [failed];
    const mib = cut.length / (1024 * 1024);
    const repairPerMiB = (median(repairedMs) - median(parsedMs)) / mib;
    const parsePerMiB = median(parseHereMs) / (valid.length / (1024 * 1024));
    lines.push(
      `repair of ${kib} KiB cut short in the answer worker: ${median(repairedMs).toFixed(0)} ms in all ` +
        `(the same reply whole ${median(parsedMs).toFixed(0)} ms), the repair ${repairPerMiB.toFixed(0)} ms a MiB; ` +
        `JSON.parse in the window ${parsePerMiB.toFixed(1)} ms a MiB; ratio ${(repairPerMiB / Math.max(parsePerMiB, 1e-3)).toFixed(0)}`,
    );
  }
  return lines;
}

const standin = await startStandin();
const profile = makeProfile();
const recording = makeRecording(profile.root);
const app = await launchApp({
  profile,
  locale: "ja_JP.UTF-8",
  env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") },
});
const results = new Map([CONTROL, ...CASES].map(({ name }) => [name, []]));
let repairLines = [];
try {
  const { session } = app;
  await signIn(app, standin);
  // A busy machine may take a while over the probe.
  for (let i = 0; i < 10 && !(await session.findAll('[data-testid="analyze-button"]')).length; i++) {
    await app.invoke("plugin:test|drop", { paths: [recording] });
    await session.waitFor('[data-testid="analyze-button"]', { timeout: 30000 }).catch(() => {});
  }
  // The kernel cuts process names to 15 characters.
  const web = treeMemory(app.pid()).find(({ name }) => name.startsWith("WebKitWebProces"))?.pid;
  if (!web) throw new Error(`no web process under ${app.pid()}: ${readdirSync("/proc").length} processes`);
  await control(standin, "ai", { active_after_polls: 0 });

  await session.execute(FRAME_PROBE);
  await sleep(3000);
  const idleGapMs = longestGapSince(await session.execute(FRAME_GAPS), 0);

  for (let round = 1; round <= rounds; round++) {
    for (const answer of CASES) {
      progress(`round ${round}: control, then ${answer.name}`);
      results.get(CONTROL.name).push(await runOnce(app, standin, web, CONTROL));
      results.get(answer.name).push(await runOnce(app, standin, web, answer));
    }
  }

  const floor = results.get(CONTROL.name);
  const mid = (runs, key) => median(runs.map((run) => run[key]));
  console.log(`idle page, 3 s: longest frame gap ${idleGapMs.toFixed(0)} ms`);
  console.log(
    `${CONTROL.name}: ${floor[0].outcome}; last byte to the end ${mid(floor, "seconds").toFixed(1)} s, ` +
      `web process +${mid(floor, "growthMiB").toFixed(0)} MB, longest frame gap ${mid(floor, "gapMs").toFixed(0)} ms`,
  );
  for (const { name } of CASES) {
    const runs = results.get(name);
    const ratio = (key) => (mid(runs, key) / Math.max(mid(floor, key), 1e-9)).toFixed(2);
    console.log(
      `${name}: ${runs.map((run) => run.outcome.slice(0, 60)).join(" / ")}\n` +
        `  last byte to the end ${mid(runs, "seconds").toFixed(1)} s (x${ratio("seconds")} the control's), ` +
        `web process +${mid(runs, "growthMiB").toFixed(0)} MB (control +${mid(floor, "growthMiB").toFixed(0)} MB), ` +
        `longest frame gap ${mid(runs, "gapMs").toFixed(0)} ms (x${ratio("gapMs")} the control's)`,
    );
    const phaseNames = [...new Set(runs.flatMap((run) => Object.keys(run.phases)))];
    const phaseOf = (list, phase, key) =>
      median(list.map((run) => run.phases[phase]?.[key]).filter((value) => value !== undefined)) || 0;
    for (const phase of phaseNames) {
      console.log(
        `  ${phase}: ${phaseOf(runs, phase, "seconds").toFixed(1)} s (control ${phaseOf(floor, phase, "seconds").toFixed(1)} s), ` +
          `longest frame gap ${phaseOf(runs, phase, "gapMs").toFixed(0)} ms (control ${phaseOf(floor, phase, "gapMs").toFixed(0)} ms)`,
      );
    }
  }
  progress("the repair in the answer worker beside JSON.parse in the window");
  repairLines = await repairInTheWindow(session);
} finally {
  await app.close();
  standin.stop();
}
for (const line of repairLines) console.log(line);

// The same in Node, beside plain parsing there, alternated run by run.
const require = createRequire(join(repoRoot, "page/package.json"));
const { jsonrepair } = require("jsonrepair");
for (const kib of REPAIR_SIZES_KIB) {
  const cut = manualOf(kib * 1024);
  const valid = whole(cut);
  const repairMs = [];
  const parseMs = [];
  for (let run = 0; run < REPAIR_RUNS; run++) {
    let start = performance.now();
    JSON.parse(valid);
    parseMs.push(performance.now() - start);
    start = performance.now();
    jsonrepair(cut);
    repairMs.push(performance.now() - start);
  }
  const mib = cut.length / (1024 * 1024);
  const perMiB = median(repairMs) / mib;
  const parsePerMiB = median(parseMs) / (valid.length / (1024 * 1024));
  console.log(
    `in Node: repair of ${kib} KiB cut short: ${median(repairMs).toFixed(0)} ms, ${perMiB.toFixed(0)} ms a MiB; ` +
      `JSON.parse ${parsePerMiB.toFixed(1)} ms a MiB; ratio ${(perMiB / parsePerMiB).toFixed(0)}`,
  );
}

