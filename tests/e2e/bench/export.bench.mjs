// Export figures on the real app for a manual of 100 steps, each with its own
// 1920 x 1080 screenshot: the reading of the pictures alone (the export with
// its save dialog cancelled), each format's whole export, and one click of all
// three, from the click on the save button to the dialog's end. Each is
// printed beside its floor, measured run by run in turn with the app: plain
// reads of the same files, and the bare library (pdfmake, docx, PptxGenJS)
// composing the same pictures and texts in Node. Every fourth step carries a
// frame and an arrow, as a real manual's do: the app draws those pictures and
// writes them again, which the floors, given the files, need not. Each case
// runs on a freshly loaded page, as a manual's first export does; an "again"
// case repeats the one before it, which finds the drawings kept; one case
// waits as a user choosing formats would before saving, and one leaves the
// opened manual a moment before the dialog opens, both timed from the save
// click as the others are. The PDF export has a second floor: bare pdfmake
// composing the same in a blank web view, the app's own engine. Every export
// is also watched for the window's painting: its longest gap between two
// frames and how many gaps exceed 100 ms. With QV_APP_BINARY_BEFORE set, the
// older build is measured the same way first.
//   QV_BENCH_NO_DRAWINGS=1       no step carries any drawing;
//   QV_BENCH_DRAWINGS=rect-blur  a frame and a blur on every step instead;
//   QV_BENCH_LANGUAGES=zh,ko     adds the first PDF export of the same manual
//                                written in each of those output languages,
//                                beside the Japanese one in the same runs
//                                (their own faces are fetched and embedded);
//   QV_BENCH_NO_FLOORS=1         the app alone, without the floors;
//   QV_BENCH_MEMORY=1            instead of the timings, the host's and the
//                                web process's resident sizes before, right
//                                after one, 12 s after it (idle picture
//                                workers ended), 60 s after it (the idle
//                                output worker too), and 12 s and 60 s after
//                                five one-click exports of all three formats,
//                                each run on a fresh page; the web process's
//                                also split into private, shared and file
//                                memory, and by kind of mapping.
// Case patterns after the runs pick the cases: a case is measured when its
// whole name matches one of them, so a plain name picks that case alone and
// "pdf export.*" every PDF export.
//   tests/e2e/run.sh --bench bench/export.bench.mjs [runs] [case pattern...]
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { benchAutosave, benchMedia, restoreAutosave } from "../lib/benchMedia.mjs";
import { makeProfile, measureBuilds, repoRoot, scriptDialogs } from "../lib/app.mjs";
import { median, progress } from "../lib/bench.mjs";
import { mappingKinds, treeMemory } from "../lib/processTree.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const runs = Number(process.argv[2] ?? 3);
const casePatterns = process.argv.slice(3);
const LANGUAGES = (process.env.QV_BENCH_LANGUAGES ?? "").split(",").filter((language) => language && language !== "ja");
const STEPS = 100;
const FORMATS = ["pdf", "docx", "pptx"];
const DRAWINGS = process.env.QV_BENCH_NO_DRAWINGS !== "1";
const RECT_BLUR = process.env.QV_BENCH_DRAWINGS === "rect-blur";
const MEMORY = process.env.QV_BENCH_MEMORY === "1";
const FLOORS = process.env.QV_BENCH_NO_FLOORS !== "1";
const page = join(repoRoot, "page");

const profile = makeProfile();
const { mediaRoot, folder } = benchMedia(profile);
// One second of the test pattern per screenshot: its clock, moving parts and colours differ from one to the next.
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1", "-frames:v", String(STEPS), join(folder, "img_%04d.png")]);
const files = Array.from({ length: STEPS }, (_, i) => join(folder, `img_${String(i + 1).padStart(4, "0")}.png`));

/** A frame around a control and an arrow pointing at it, somewhere else on each picture. */
function markings(step) {
  const x = 100 + ((step * 137) % 1400);
  const y = 80 + ((step * 89) % 800);
  return [
    { id: `r${step}`, type: "rect", x, y, width: 320, height: 120, color: "#FF0000" },
    { id: `a${step}`, type: "arrow", x: x + 500, y: y + 200, endX: x + 330, endY: y + 60, color: "#FF0000" },
  ];
}

/** A frame around a control and a blur over a name elsewhere on the picture. */
function frameAndBlur(step) {
  const x = 100 + ((step * 137) % 1400);
  const y = 80 + ((step * 89) % 800);
  return [
    { id: `r${step}`, type: "rect", x, y, width: 320, height: 120, color: "#FF0000" },
    { id: `b${step}`, type: "blur", x: (x + 600) % 1600, y: (y + 300) % 900, width: 280, height: 90 },
  ];
}

// The Japanese texts are those of page/src/output/testdata/benchManual.ts, which the floors compose.
const TEXTS = {
  ja: { title: "ベンチマーク", chapter: (n) => `第${n}章 操作`, step: (n) => `手順${n}: ボタンを押す`, goal: "画面の使い方を理解する", actions: ["メニューを開く", "項目を選ぶ", "Click OK"], notes: ["設定は後で変更できます"] },
  zh: { title: "基准测试", chapter: (n) => `第${n}章 操作`, step: (n) => `步骤${n}：点击按钮`, goal: "了解界面的使用方法", actions: ["打开菜单", "选择项目", "Click OK"], notes: ["设置可以稍后更改"] },
  ko: { title: "벤치마크", chapter: (n) => `제${n}장 조작`, step: (n) => `단계 ${n}: 버튼 누르기`, goal: "화면 사용법 이해하기", actions: ["메뉴 열기", "항목 선택", "Click OK"], notes: ["설정은 나중에 변경할 수 있습니다"] },
};
const textsOf = (language) => TEXTS[language];
for (const language of LANGUAGES) if (!TEXTS[language]) throw new Error(`no bench texts in ${language}; there are ${Object.keys(TEXTS).join(", ")}`);

const chaptersOf = (texts) => Array.from({ length: STEPS / 10 }, (_, c) => ({
  id: `c${c}`,
  chapter_title: texts.chapter(c + 1),
  chapter_goal: "",
  steps: Array.from({ length: 10 }, (_, s) => ({
    id: `s${c * 10 + s}`,
    step_title: texts.step(c * 10 + s + 1),
    goal: texts.goal,
    actions: texts.actions,
    notes: texts.notes,
    image_id: `img_${String(c * 10 + s + 1).padStart(4, "0")}`,
    image_time: "00:10",
    is_manual: false,
    candidate_image_ids: [],
    annotations: RECT_BLUR ? frameAndBlur(c * 10 + s) : DRAWINGS && (c * 10 + s) % 4 === 0 ? markings(c * 10 + s) : [],
  })),
}));
const autosaveOf = (language) => benchAutosave(textsOf(language).title, chaptersOf(textsOf(language)), folder);

/** Stores the output language in the settings, as the settings dialog does; the next page load reads it. */
async function storeOutputLanguage(app, language) {
  const call = async (command, args) => {
    const reply = await app.invoke(command, args);
    if (!reply.ok) throw new Error(`${command}: ${reply.error}`);
    return reply.value;
  };
  const rid = await call("plugin:store|load", { path: "settings.json" });
  // A fresh profile has nothing stored: the page fills every other setting from its defaults.
  const [settings] = await call("plugin:store|get", { rid, key: "app_settings" });
  await call("plugin:store|set", { rid, key: "app_settings", value: { ...settings, preferences: { ...settings?.preferences, outputLanguage: language } } });
  await call("plugin:store|save", { rid });
}

/** Plain reads of the same files, in milliseconds. */
function plainReads() {
  const started = performance.now();
  let bytes = 0;
  for (const file of files) bytes += readFileSync(file).length;
  if (bytes === 0) throw new Error("no screenshots");
  return performance.now() - started;
}

/** The bare library composing the same manual in a fresh Node process, in milliseconds. */
function bareLibrary(format) {
  const line = execFileSync("node", ["src/output/testdata/composeBare.mjs", format, folder, String(STEPS)], { cwd: page, encoding: "utf8" });
  return JSON.parse(line.trim().split("\n").at(-1)).ms;
}

// The bare web view and its page, which holds the library, the fonts and the pictures.
const blankView = join(profile.root, "blank-view");
const webkitFlags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
execFileSync("cc", ["-O2", "-o", blankView, join(repoRoot, "tests/e2e/bench/blank_view.c"), ...webkitFlags]);
const barePdfPage = join(profile.root, "bare-pdf.html");
execFileSync("node", ["src/output/testdata/barePdfViewPage.mjs", folder, String(STEPS), barePdfPage], { cwd: page });

/** Bare pdfmake composing the same manual in a fresh blank web view, in milliseconds. */
function bareLibraryInView() {
  return new Promise((resolve, reject) => {
    const child = spawn(blankView, [barePdfPage], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    child.stdout.on("data", (data) => (output += data));
    child.on("error", reject);
    child.on("exit", (code) => {
      const figures = code === 0 ? JSON.parse(output.trim()) : { error: `the bare view exited with ${code}` };
      if (figures.error) reject(new Error(figures.error));
      else resolve(figures.ms);
    });
  });
}

/**
 * Opens the export dialog with the formats chosen, clicks save and waits for
 * the dialog to leave "generating"; the milliseconds between, by the page's clock.
 * `settleMs` is how long the opened manual is left before the dialog opens,
 * `pauseMs` how long the dialog stays open before save.
 */
async function exportOnce(session, formats, pauseMs = 0, settleMs = 0) {
  await session.waitFor('[data-testid="export-button"]', { visible: true });
  await new Promise((resolve) => setTimeout(resolve, settleMs));
  await session.execute(`document.querySelector('[data-testid="export-button"]').click(); return true;`);
  await session.waitFor('[data-testid="export-dialog"]', { visible: true });
  await new Promise((resolve) => setTimeout(resolve, pauseMs));
  // The dialog opens with PDF chosen: add the others, then drop PDF when it is not wanted.
  for (const format of [...formats.filter((f) => f !== "pdf"), ...(formats.includes("pdf") ? [] : ["pdf"])]) {
    await session.execute(`document.querySelector('[data-testid="export-format-${format}"]').click(); return true;`);
  }
  const figure = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const dialog = () => document.querySelector('[data-testid="export-dialog"]');
    performance.clearMeasures();
    const start = performance.now();
    // The window's painting while the export runs: each gap between two frames.
    const gaps = [];
    // Where each long gap ended, to tell which phase of the export held the window.
    const longGaps = [];
    let last = start;
    let watching = true;
    const frame = (now) => {
      gaps.push(now - last);
      if (now - last > 100) longGaps.push({ at: now - start, ms: now - last });
      last = now;
      if (watching) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    let seen = false;
    // The checks below run every 10 ms unless the window's thread is held: their gaps tell a frame
    // the thread could not draw from one it drew but the web view did not show.
    const stalls = [];
    let lastCheck = start;
    document.querySelector('[data-testid="export-generate-button"]').click();
    const check = () => {
      const checked = performance.now();
      if (checked - lastCheck > 50) stalls.push({ from: lastCheck, to: checked });
      lastCheck = checked;
      const status = dialog()?.dataset.status;
      if (status === "generating") seen = true;
      else if (seen) {
        // The composer's own phases ("compose:…", marked in the worker) sit under the export's.
        const measures = performance.getEntriesByType("measure").filter((m) => /^(export|compose):/.test(m.name));
        const phases = Object.fromEntries(measures.map((m) => [m.name.replace(/^export:/, ""), m.duration]));
        watching = false;
        gaps.push(performance.now() - last);
        const phaseSpans = measures.filter((m) => m.startTime >= start && m.name.startsWith("export:")).map((m) => ({ name: m.name.slice(7), from: m.startTime - start, to: m.startTime - start + m.duration }));
        // A gap belongs to the phase under way when it began; the pictures' summed stages span no real time.
        const phaseOf = (gap) => phaseSpans.filter((p) => !p.name.startsWith("picture ") && p.from <= gap.at - gap.ms && gap.at - gap.ms < p.to).map((p) => p.name).join("+") || "between";
        // How much of a gap the thread was held for.
        const held = (gap) => stalls.reduce((sum, s) => sum + Math.max(0, Math.min(s.to - start, gap.at) - Math.max(s.from - start, gap.at - gap.ms)), 0);
        const byPhase = {};
        for (const gap of longGaps) {
          const entry = (byPhase[phaseOf(gap)] ??= { count: 0, longestMs: 0, heldMs: 0 });
          entry.count++;
          entry.longestMs = Math.max(entry.longestMs, gap.ms);
          entry.heldMs += held(gap);
          entry.gapMs = (entry.gapMs ?? 0) + gap.ms;
        }
        const longestHeldMs = Math.max(0, ...stalls.map((s) => s.to - s.from));
        const frames = { longestGapMs: Math.max(...gaps), gapsOver100: gaps.filter((gap) => gap > 100).length, byPhase, longestHeldMs };
        return done({ ms: performance.now() - start, status, phases, frames });
      }
      setTimeout(check, 10);
    };
    check();`);
  await session.execute(`document.querySelector('[data-testid="export-cancel-button"]').click(); return true;`);
  await session.waitUntil(`!document.querySelector('[data-testid="export-dialog"]')`);
  return figure;
}

// Each case starts from a freshly loaded page, as the first export after opening a manual does, except the
// "again" cases, which follow the case before them: the page keeps the pictures it drew for the next export.
const cases = [
  { name: "image collection", formats: ["pdf"], collectOnly: true, floor: plainReads, floorName: "plain reads" },
  { name: "image collection again", formats: ["pdf"], collectOnly: true, again: true, floor: plainReads, floorName: "plain reads" },
  ...FORMATS.flatMap((format) => [
    {
      name: `${format} export`,
      formats: [format],
      floor: () => bareLibrary(format),
      floorName: "bare library",
      ...(format === "pdf" ? { viewFloor: bareLibraryInView } : {}),
    },
    { name: `${format} export again`, formats: [format], again: true, floor: () => bareLibrary(format), floorName: "bare library" },
    // The floor stays the Japanese manual's: the figure to read is the ratio to "pdf export".
    ...(format === "pdf" ? LANGUAGES.map((language) => ({ name: `pdf export, ${language}`, formats: ["pdf"], language, floor: () => bareLibrary("pdf"), floorName: "bare library (ja)" })) : []),
  ]),
  // A user takes a moment to choose the formats; the dialog draws the pictures meanwhile.
  { name: "pdf export, saved 1.5 s after opening", formats: ["pdf"], pauseMs: 1500, floor: () => bareLibrary("pdf"), floorName: "bare library" },
  // The manual's own opening (its rows mounting, its thumbnails drawn) done before the dialog opens, which
  // tells the window's gaps that work leaves in "pdf export" from those of the pictures the dialog draws.
  { name: "pdf export, opened 1.5 s after the manual", formats: ["pdf"], settleMs: 1500, floor: () => bareLibrary("pdf"), floorName: "bare library" },
  { name: "one click of all three", formats: FORMATS, floor: () => FORMATS.reduce((sum, f) => sum + bareLibrary(f), plainReads()), floorName: "reads + the libraries" },
].filter((c) => casePatterns.length === 0 || casePatterns.some((pattern) => new RegExp(`^(?:${pattern})$`).test(c.name)));
if (cases.length === 0) throw new Error(`no case's name matches ${casePatterns.join(", ")}`);

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** The resident sizes in MiB of the host and of the web view's process, which it started, the latter's also by kind. */
function residentSizes(app) {
  const tree = treeMemory(app.pid());
  const web = tree.filter((p) => p.name.startsWith("WebKitWebProces"));
  const sum = (processes, key = "rssMiB") => processes.reduce((total, p) => total + p[key], 0);
  const kinds = {};
  for (const p of web) for (const [kind, mib] of Object.entries(mappingKinds(p.pid) ?? {})) kinds[kind] = (kinds[kind] ?? 0) + mib;
  return { host: sum(tree.filter((p) => p.pid === String(app.pid()))), web: sum(web), webAnon: sum(web, "anonMiB"), webShmem: sum(web, "shmemMiB"), webFile: sum(web, "fileMiB"), kinds };
}

/**
 * The resident sizes before, right after the first one-click export of all three formats (the picture
 * workers still there), 12 s after it (idle picture workers ended), 60 s after it (the idle output
 * worker too), and 12 s and 60 s after five, on a fresh page; with each export's time.
 */
async function memoryFigures(app) {
  await restoreAutosave(app, autosaveOf("ja"));
  await pause(3000);
  const outputs = FORMATS.map((f) => join(profile.root, `memory.${f}`));
  const sizes = [residentSizes(app)];
  const times = [];
  for (let round = 1; round <= 5; round++) {
    for (const out of outputs) rmSync(out, { force: true });
    scriptDialogs(profile, outputs);
    const { status, ms } = await exportOnce(app.session, FORMATS);
    if (status !== "completed") throw new Error(`memory export ${round}: the dialog ended ${status}`);
    times.push(ms);
    if (round === 1) sizes.push(residentSizes(app));
    // What the host lets go of once the export ended, and long enough for idle picture
    // workers to end, as they do ten seconds after their last picture.
    await pause(12000);
    if (round === 1 || round === 5) {
      sizes.push(residentSizes(app));
      // Long enough for the worker kept for documents to end as well, once idle.
      await pause(48000);
      sizes.push(residentSizes(app));
    }
  }
  return { sizes, times };
}

const standin = await startStandin();
let results;
try {
  results = await measureBuilds({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot } }, async (app, build) => {
    const { session } = app;
    await session.command("POST", "/timeouts", { script: 600000 });
    await signIn(session, standin, "bench@example.com");
    if (MEMORY) {
      const sizes = [];
      for (let run = 0; run < runs; run++) {
        progress(`${build}: memory run ${run + 1}/${runs}`);
        sizes.push(await memoryFigures(app));
      }
      return { memory: sizes };
    }
    const figures = cases.map(() => ({ app: [], floor: [], viewFloor: [], phases: {}, gap: [], over100: [] }));
    // With other languages measured, the build before may have left one stored in the same profile.
    let language = LANGUAGES.length > 0 ? null : "ja";
    for (let run = 0; run < runs; run++) {
      for (const [i, c] of cases.entries()) {
        progress(`${build}: run ${run + 1}/${runs}, ${c.name}`);
        if (!c.again) {
          if ((c.language ?? "ja") !== language) await storeOutputLanguage(app, (language = c.language ?? "ja"));
          await restoreAutosave(app, autosaveOf(language));
        }
        const outputs = c.formats.map((f) => join(profile.root, `out-${run}.${f}`));
        for (const out of outputs) rmSync(out, { force: true });
        scriptDialogs(profile, c.collectOnly ? [null] : outputs);
        const { ms, status, phases, frames } = await exportOnce(session, c.formats, c.pauseMs, c.settleMs);
        const expected = c.collectOnly ? "idle" : "completed";
        if (status !== expected) throw new Error(`${c.name}: the dialog ended ${status}, not ${expected}`);
        if (!c.collectOnly && !outputs.every((out) => existsSync(out))) throw new Error(`${c.name}: a file was not written`);
        figures[i].app.push(ms);
        for (const [phase, phaseMs] of Object.entries(phases)) (figures[i].phases[phase] ??= []).push(phaseMs);
        figures[i].gap.push(frames.longestGapMs);
        figures[i].over100.push(frames.gapsOver100);
        const inPhases = Object.entries(frames.byPhase)
          .map(([phase, { count, longestMs, heldMs, gapMs }]) => `${phase} ${count} (longest ${longestMs.toFixed(0)}, thread held ${((100 * heldMs) / gapMs).toFixed(0)} % of them)`)
          .join(", ");
        const gapsSeen = `longest frame gap ${frames.longestGapMs.toFixed(0)} ms, ${frames.gapsOver100} over 100 ms${inPhases ? `: ${inPhases}` : ""}; the thread held at most ${frames.longestHeldMs.toFixed(0)} ms`;
        if (!FLOORS) {
          progress(`${build}: ${c.name} ${ms.toFixed(0)} ms, ${gapsSeen}`);
          continue;
        }
        const floor = c.floor();
        figures[i].floor.push(floor);
        progress(`${build}: ${c.name} ${ms.toFixed(0)} ms, ${c.floorName} ${floor.toFixed(0)} ms, ${gapsSeen}`);
        if (c.viewFloor) {
          const viewFloor = await c.viewFloor();
          figures[i].viewFloor.push(viewFloor);
          progress(`${build}: ${c.name}, ${c.floorName} in a blank web view ${viewFloor.toFixed(0)} ms`);
        }
      }
    }
    return figures;
  });
} finally {
  standin.stop();
}

if (MEMORY) {
  const MOMENTS = [0, 1, 2, 3, 4, 5];
  console.log(`Resident size around one-click exports of all three formats of a ${STEPS}-step manual, ${runs} runs, medians`);
  for (const { build, figures } of results) {
    for (const [key, what] of [["host", "host"], ["web", "web process"], ["webAnon", "  of it private"], ["webShmem", "  of it shared"], ["webFile", "  of it files"]]) {
      // A run starts where the one before left the web process, so each growth is its own run's, then the median.
      const [before, justAfter, afterOne, minuteAfterOne, afterFive, minuteAfterFive] = MOMENTS.map((k) => median(figures.memory.map(({ sizes }) => sizes[k][key])));
      const growth = MOMENTS.map((k) => median(figures.memory.map(({ sizes }) => sizes[k][key] - sizes[0][key])));
      const grown = (size, k) => `${size.toFixed(0)} MiB (${growth[k] >= 0 ? "+" : ""}${growth[k].toFixed(0)})`;
      console.log(`${build}, ${what}: before ${before.toFixed(0)} MiB, right after one ${grown(justAfter, 1)}, 12 s after one ${grown(afterOne, 2)}, 60 s after one ${grown(minuteAfterOne, 3)}, 12 s after five ${grown(afterFive, 4)}, 60 s after five ${grown(minuteAfterFive, 5)}`);
      // Each run follows the one before in the same app: what a run left shows in the next one's "before".
      console.log(`  by run: ${figures.memory.map(({ sizes }) => sizes.map((size) => size[key].toFixed(0)).join(" → ")).join(";  ")} MiB`);
    }
    // The web process's resident memory by kind of mapping, at the same moments.
    const kindNames = [...new Set(figures.memory.flatMap(({ sizes }) => sizes.flatMap((size) => Object.keys(size.kinds))))].sort();
    console.log(`${build}, web process by mapping (MiB, medians): before | right after one | 12 s after | 60 s after | 12 s after five | 60 s after five`);
    for (const kind of kindNames) {
      const at = MOMENTS.map((k) => median(figures.memory.map(({ sizes }) => sizes[k].kinds[kind] ?? 0)));
      console.log(`  ${kind.padEnd(46)} ${at.map((mib) => mib.toFixed(0).padStart(5)).join(" |")}`);
    }
    // The second export follows a minute's idle, the third to fifth 12 s after the one before.
    const seconds = (ms) => (ms / 1000).toFixed(2);
    const timeOf = (round) => seconds(median(figures.memory.map(({ times }) => times[round])));
    const warm = median(figures.memory.flatMap(({ times }) => times.slice(2)));
    console.log(`${build}, export times (s, medians): first ${timeOf(0)}, after a minute's idle ${timeOf(1)}, 12 s after the one before ${seconds(warm)}`);
    console.log(`  by run: ${figures.memory.map(({ times }) => times.map(seconds).join(", ")).join(";  ")}`);
  }
  process.exit(0);
}

const drawn = RECT_BLUR ? "a frame and a blur on every one" : DRAWINGS ? "a frame and an arrow on every fourth" : "no drawings";
console.log(`Export of a ${STEPS}-step manual with ${STEPS} distinct 1920x1080 screenshots, ${drawn}, ${runs} runs, medians`);
for (const { build, figures } of results) {
  console.log(`${build}:`);
  for (const [i, c] of cases.entries()) {
    const own = median(figures[i].app);
    const floor = FLOORS ? `   ${c.floorName} ${median(figures[i].floor).toFixed(0).padStart(6)} ms   ${(own / median(figures[i].floor)).toFixed(2)}x` : "";
    console.log(`  ${c.name.padEnd(24)} ${own.toFixed(0).padStart(7)} ms${floor}`);
    console.log(`  ${"".padEnd(24)} longest frame gap ${median(figures[i].gap).toFixed(0)} ms (runs: ${figures[i].gap.map((g) => g.toFixed(0)).join(", ")}), gaps over 100 ms ${median(figures[i].over100)}`);
    if (c.viewFloor && FLOORS) {
      const viewFloor = median(figures[i].viewFloor);
      console.log(`  ${"".padEnd(24)} ${"".padStart(7)}      ${c.floorName} in a blank web view ${viewFloor.toFixed(0).padStart(6)} ms   ${(own / viewFloor).toFixed(2)}x`);
    }
    // Where the page marks them: the pictures, then each format's composing and its write through the host.
    // The drawn pictures' stages come after the images they make up; each is summed over pictures drawn side by side.
    const order = ["images", ...c.formats.flatMap((f) => [`compose ${f}`, `write ${f}`])];
    const rank = (phase) => (phase.startsWith("picture ") ? 0.5 : phase.startsWith("compose:") ? order.indexOf(`compose ${c.formats[0]}`) + 0.5 : order.indexOf(phase));
    for (const [phase, values] of Object.entries(figures[i].phases).sort(([a], [b]) => rank(a) - rank(b))) {
      const share = phase.startsWith("picture ") ? "summed over the drawn pictures" : `${(median(values) / own).toFixed(2)} of the export`;
      console.log(`    of which ${phase.padEnd(16)} ${median(values).toFixed(0).padStart(7)} ms   ${share}`);
    }
  }
}
