// What the rounded clips cost in the real window. WebKitGTK paints whatever
// lies under a box with both an overflow clip and rounded corners through a
// mask; this measures the window's frames where such boxes hold content that
// repaints: drawing a box annotation and dragging a crop in the image editor
// on a 1920 x 1080 and a 3840 x 2160 screenshot, scrolling a manual of 500
// steps past their thumbnails, and playing and seeking the intake's video
// preview of a 1080p screen recording. Each figure is taken with the build as
// it is ("as shipped") and with a style sheet that takes those boxes' overflow
// clips away ("no clip"); with QV_APP_BINARY_BEFORE set, that build ("before")
// and this one ("after") are both taken as they are. One launch per variant
// and round, the order reversed every other round, so drift in the machine's
// load falls on all alike. Beside them, in a bare web view: the frame with
// nothing changing, the same recording playing in a plain box and in a
// rounded clip, and a picture redrawn frame by frame on a canvas in a plain
// box and in a rounded clip (the engine's own price of the mask, outside the
// app). Figures per action: the median frame, the longest gap between two
// frames, and the time spent in frames over 50 ms. With QV_E2E_SCREENSHOT_DIR
// set, the window is saved there at each view for a look at the corners.
//   tests/e2e/run.sh --bench bench/rounded-clip.bench.mjs [rounds]
//   QV_CLIP_BENCH_VIEWS=video,editor,image (the views measured, default all)
//   QV_CLIP_BENCH_MODES=composited,direct (drawing modes, lib/drawingModes.mjs:
//   each build is taken in each mode, and the first variant is the one the
//   others are read against, instead of "no clip")
import { execFileSync, spawn } from "node:child_process";
import { linkSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { appBinary, benchBuilds, launchApp, makeProfile, repoRoot } from "../lib/app.mjs";
import { BENCH_SESSION, benchMedia, screenRecording } from "../lib/benchMedia.mjs";
import { drawingModeEnv, drawingModes } from "../lib/drawingModes.mjs";
import { median, progress, summary } from "../lib/bench.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";
import { sleep } from "../lib/webdriver.mjs";

const rounds = Number(process.argv[2] ?? 2);
const VIEWS = (process.env.QV_CLIP_BENCH_VIEWS ?? "video,editor,image").split(",");
const STEPS = 500;
const STEPS_PER_CHAPTER = 20;
const shown = (testId) => `[data-testid="${testId}"]`;

// The boxes with an overflow clip and rounded corners that hold repainting
// content. The canvas box is rounded only while a drawing tool is chosen.
const NO_CLIP_CSS = `
  [data-testid="annotation-canvas"],
  [data-testid="image-preview-area"],
  [data-testid="video-preview-section"] > :first-child,
  [data-testid^="step-"][aria-selected] > .overflow-hidden { overflow: visible !important; }`;
// The build as it is, the same with those clips taken away, and with
// QV_APP_BINARY_BEFORE set an older build as it is.
// With drawing modes named, each build in each mode, as shipped.
const MODES = process.env.QV_CLIP_BENCH_MODES ? drawingModes(process.env.QV_CLIP_BENCH_MODES) : null;
const VARIANTS = MODES
  ? benchBuilds().flatMap((build) => MODES.map((mode) => ({ name: `${build.name} ${mode}`, binary: build.binary, css: "", env: drawingModeEnv(mode) })))
  : [
      ...benchBuilds().map((build) => ({ name: process.env.QV_APP_BINARY_BEFORE ? build.name : "as shipped", binary: build.binary, css: "", env: {} })),
      { name: "no clip", binary: appBinary, css: NO_CLIP_CSS, env: {} },
    ];
const BASE = MODES ? VARIANTS[0].name : "no clip";

// The window's painted frames between a start and an end call: each frame's
// time stamp, so the gaps between them are the frames' lengths.
const FRAMES_START = `window.__qvFrames = { times: [performance.now()], on: true };
  const tick = (now) => { const frames = window.__qvFrames; if (!frames.on) return; frames.times.push(now); requestAnimationFrame(tick); };
  requestAnimationFrame(tick); return true;`;
const FRAMES_END = `const frames = window.__qvFrames; frames.on = false; frames.times.push(performance.now()); return frames.times;`;

/** A frame list's figures: median frame, longest gap, time in frames over 50 ms. */
function frameFigures(times) {
  const gaps = times.slice(1).map((time, i) => time - times[i]);
  return {
    median: median(gaps),
    longest: Math.max(...gaps),
    over50: gaps.filter((gap) => gap > 50).reduce((sum, gap) => sum + gap, 0),
  };
}

async function framesDuring(session, action) {
  await session.execute(FRAMES_START);
  await action();
  return frameFigures(await session.execute(FRAMES_END));
}

/** Two painted frames and then `ms` of quiet. */
async function settle(session, ms = 300) {
  await session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  await sleep(ms);
}

/** Puts the variant's style sheet into the page (again after a reload). */
async function applyVariant(session, variant) {
  await session.execute(
    `if (arguments[0] && !document.getElementById("qv-bench-no-clip")) {
       const style = document.createElement("style");
       style.id = "qv-bench-no-clip";
       style.textContent = arguments[0];
       document.head.appendChild(style);
     }
     return true;`,
    variant.css,
  );
}

/** With QV_E2E_SCREENSHOT_DIR set, the window as it is now, for a look at the corners of each variant. */
async function snapshot(session, variant, name) {
  const folder = process.env.QV_E2E_SCREENSHOT_DIR;
  if (!folder) return;
  await settle(session, 500);
  writeFileSync(join(folder, `${name}, ${variant.name}.png`), await session.screenshot());
}

async function pointer(session, actions) {
  await session.command("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  await session.command("DELETE", "/actions");
}

/**
 * A press at one fraction of the element's box, a two-second path of small
 * moves through the others, one move every 16 ms as a pointer reports them,
 * and a release.
 */
async function dragThrough(session, selector, fractions) {
  const box = await session.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height };`,
    selector,
  );
  const at = ([fx, fy]) => ({ x: Math.round(box.left + fx * box.width), y: Math.round(box.top + fy * box.height) });
  const moves = [];
  const perLeg = Math.round(125 / (fractions.length - 1));
  for (let leg = 1; leg < fractions.length; leg++) {
    const [from, to] = [at(fractions[leg - 1]), at(fractions[leg])];
    for (let i = 1; i <= perLeg; i++) {
      moves.push({ type: "pointerMove", duration: 16, origin: "viewport", x: Math.round(from.x + ((to.x - from.x) * i) / perLeg), y: Math.round(from.y + ((to.y - from.y) * i) / perLeg) });
    }
  }
  await pointer(session, [
    { type: "pointerMove", duration: 0, origin: "viewport", ...at(fractions[0]) },
    { type: "pointerDown", button: 0 },
    ...moves,
    { type: "pointerUp", button: 0 },
  ]);
}
const DRAW_PATH = [[0.2, 0.2], [0.8, 0.7], [0.5, 0.85], [0.7, 0.4]];
const CROP_PATH = [[0.1, 0.1], [0.9, 0.9], [0.4, 0.6], [0.75, 0.8]];

/** The autosave of a manual of 500 steps in chapters of 20; the first step shows the 4K screenshot, the second the 1080p one. */
function manualAutosave(folder, sample) {
  const steps = Array.from({ length: STEPS }, (_, s) => {
    const imageId = s === 0 ? "img_uhd" : s === 1 ? "img_hd" : `img_${String(s + 1).padStart(4, "0")}`;
    if (s > 1) linkSync(sample, join(folder, `${imageId}.png`));
    return {
      id: `step-${s}`,
      step_title: `Step ${s + 1}: open record ${s + 1} and check its fields`,
      goal: `Record ${s + 1} is checked`,
      actions: ["Open the list", `Choose record ${s + 1}`, "Check the fields"],
      notes: [],
      image_id: imageId,
      image_time: "00:10",
      is_manual: false,
      candidate_image_ids: [],
      annotations: [{ id: `r${s}`, type: "rect", x: 100, y: 100, width: 300, height: 80, color: "#FF0000" }],
      crop_rect: null,
    };
  });
  const chapters = [];
  for (let c = 0; c * STEPS_PER_CHAPTER < STEPS; c++) {
    chapters.push({ id: `chapter-${c}`, chapter_title: `Part ${c + 1}`, chapter_goal: "", steps: steps.slice(c * STEPS_PER_CHAPTER, (c + 1) * STEPS_PER_CHAPTER) });
  }
  return JSON.stringify({
    project_data: {
      metadata: { app_version: "1.0.0", processed_at: new Date().toISOString(), video_info: { filename: "long.mp4", duration_sec: 3600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 3600 } },
      meta: { title: `A manual of ${STEPS} steps` },
      chapters,
    },
    app_state: { current_project_id: null, session_id: BENCH_SESSION, screenshot_dir: folder, video_filename: "long.mp4", duration_sec: 3600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 3600 },
  });
}

/** The intake's preview of the recording: three seconds of playing, then ten seeks across it while paused. */
async function measureVideo(app, recording, variant) {
  const { session } = app;
  for (let attempt = 0; ; attempt++) {
    if (!(await app.invoke("plugin:test|drop", { paths: [recording] })).ok) throw new Error("the drop was refused");
    try {
      await session.waitFor(shown("video-preview"), { timeout: 5000 });
      break;
    } catch (error) {
      if (attempt >= 4) throw error;
    }
  }
  await session.waitUntil(`document.querySelector('[data-testid="video-preview"]').readyState >= 2`, { timeout: 30000 });
  await applyVariant(session, variant);
  await settle(session, 500);
  const play = await framesDuring(session, async () => {
    await (await session.find(shown("play-pause-button"))).click();
    await sleep(3000);
    await (await session.find(shown("play-pause-button"))).click();
  });
  await settle(session, 500);
  const seek = await framesDuring(session, () =>
    session.executeAsync(
      `const done = arguments[0];
       const video = document.querySelector('[data-testid="video-preview"]');
       (async () => {
         for (let i = 1; i <= 10; i++) {
           const seeked = new Promise((resolve) => video.addEventListener("seeked", resolve, { once: true }));
           video.currentTime = (video.duration * i) / 11;
           await seeked;
           await new Promise((resolve) => setTimeout(resolve, 100));
         }
       })().then(() => done(true));`,
    ),
  );
  await snapshot(session, variant, "video");
  return { "video: playing": play, "video: seeking while paused": seek };
}

/** The editor with the manual restored: the step list scrolled down 12,000 px, 40 px a frame. */
async function measureScroll(app, autosave, variant) {
  const { session } = app;
  const saved = await app.invoke("save_autosave", { autosaveJson: autosave });
  if (!saved.ok) throw new Error(`save_autosave: ${saved.error}`);
  await session.reload();
  await (await session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 30000 })).click();
  await session.waitFor(shown("step-0-0"), { timeout: 60000 });
  await applyVariant(session, variant);
  await session.waitUntil(`!!document.querySelector('[data-testid="step-0-0"] img')`, { timeout: 60000 });
  await settle(session, 2000);
  const scroll = await framesDuring(session, () =>
    session.executeAsync(
      `const done = arguments[0];
       const panel = document.querySelector('[data-testid="chapter-panel"]');
       let frames = 0;
       const step = () => {
         panel.scrollTop += 40;
         if (++frames < 300) requestAnimationFrame(step); else done(true);
       };
       requestAnimationFrame(step);`,
    ),
  );
  await session.execute(`document.querySelector('[data-testid="chapter-panel"]').scrollTop = 0; return true;`);
  await settle(session, 1000);
  await snapshot(session, variant, "step list");
  return { [`editor: scrolling ${STEPS} steps`]: scroll };
}

/** The step's image dialog: a box drawn with the rectangle tool, then a crop dragged, each along a two-second path. */
async function measureImageDialog(session, step, label, variant) {
  await (await session.waitFor(shown(step))).click();
  await session.waitUntil(
    `(() => { const img = document.querySelector('img[data-testid="step-image-preview"]'); return img && img.complete && img.naturalWidth > 0; })()`,
    { timeout: 60000 },
  );
  await settle(session);
  await session.execute(`document.querySelector('img[data-testid="step-image-preview"]').click(); return true;`);
  await session.waitFor(`${shown("annotation-canvas")} canvas`, { timeout: 30000 });
  await applyVariant(session, variant);
  await session.waitUntil(`!document.getAnimations().some((a) => a.playState === "running")`);
  await settle(session, 1000);
  await session.execute(`document.querySelector('[data-testid="annotation-tool-rect"]').click(); return true;`);
  await settle(session);
  const draw = await framesDuring(session, () => dragThrough(session, shown("annotation-canvas"), DRAW_PATH));
  await settle(session);
  await session.execute(`document.querySelector('[data-testid="annotation-tool-rect"]').click(); return true;`);
  await snapshot(session, variant, `image editor ${label}, drawing`);
  await session.execute(`document.querySelector('[data-testid="tool-crop"]').click(); return true;`);
  await session.waitUntil(`(() => { const img = document.querySelector('[data-testid="image-preview-area"] img'); return img && img.complete && img.naturalWidth > 0; })()`);
  await settle(session, 500);
  const crop = await framesDuring(session, () => dragThrough(session, shown("image-preview-area"), CROP_PATH));
  await snapshot(session, variant, `image editor ${label}, crop`);
  await session.execute(`document.querySelector('[data-testid="close-dialog"]').click(); return true;`);
  await session.waitUntil(`!document.querySelector('[data-testid="step-image-dialog"]')`);
  await settle(session);
  return { [`image editor ${label}: drawing a box`]: draw, [`image editor ${label}: dragging a crop`]: crop };
}

// The bare web view's pages: the idle frame, and the recording playing in a
// 560 x 240 box, plain or rounded with an overflow clip. Each page measures
// its own frames and sets its title to them.
const work = mkdtempSync(join(tmpdir(), "qv-clip-bench-"));
const blankView = join(work, "blank-view");
const webkitFlags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
execFileSync("cc", ["-O2", "-o", blankView, join(repoRoot, "tests/e2e/bench/blank_view.c"), ...webkitFlags]);
const recording = screenRecording({ minutes: 1 });

function floorPage(body, script) {
  return `<!doctype html><html><head><style>
    body { margin: 0; font: 14px sans-serif; }
    .player { width: 560px; border: 1px solid #e4e4e7; background: #09090b; margin: 40px; }
    .rounded { border-radius: 12px; overflow: hidden; }
    video { display: block; width: 100%; height: 240px; object-fit: contain; }
    .stage { width: 860px; height: 484px; margin: 40px; background: #f4f4f5; }
    .stage.rounded { border-radius: 8px; }
    canvas { display: block; }
    </style></head><body>${body}<script>
    const frames = [performance.now()];
    const record = (ms) => new Promise((resolve) => {
      const until = performance.now() + ms;
      const tick = (now) => { frames.push(now); if (now < until) requestAnimationFrame(tick); else resolve(); };
      requestAnimationFrame(tick);
    });
    const report = () => { document.title = JSON.stringify(frames); };
    ${script}
    </script></body></html>`;
}
const videoScript = `
  const video = document.querySelector("video");
  video.muted = true;
  video.addEventListener("loadeddata", () => setTimeout(async () => {
    frames.length = 0; frames.push(performance.now());
    await Promise.all([video.play(), record(3000)]);
    report();
  }, 500), { once: true });`;
// The bare view reads files of its page's folder only.
symlinkSync(recording, join(work, "recording.mp4"));
const recordingUrl = "recording.mp4";
// A 1920 x 1080 picture drawn at the dialog's size with a box that grows
// frame by frame, as the canvas draws a box being dragged out.
const canvasScript = `
  const picture = document.createElement("canvas");
  picture.width = 1920; picture.height = 1080;
  const paint = picture.getContext("2d");
  for (let x = 0; x < 1920; x += 120) for (let y = 0; y < 1080; y += 90) {
    paint.fillStyle = "hsl(" + ((x + y) % 360) + " 60% 55%)"; paint.fillRect(x, y, 120, 90);
    paint.fillStyle = "#fff"; paint.font = "16px sans-serif"; paint.fillText("Field " + x + "," + y, x + 8, y + 30);
  }
  const canvas = document.querySelector("canvas");
  const context = canvas.getContext("2d");
  let frame = 0;
  const draw = () => {
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
    context.strokeStyle = "#f00"; context.lineWidth = 3;
    context.strokeRect(100, 80, 100 + (frame % 120) * 5, 60 + (frame % 120) * 2.5);
    if (++frame < 150) requestAnimationFrame(draw);
  };
  setTimeout(() => { frames.length = 0; frames.push(performance.now()); requestAnimationFrame(draw); record(2500).then(report); }, 500);`;
const canvasBox = (extra) => `<div class="stage${extra}"><canvas width="860" height="484"></canvas></div>`;
const floors = [
  ["bare web view, idle", floorPage("<p>Nothing changes here.</p>", `setTimeout(() => { frames.length = 0; frames.push(performance.now()); record(2000).then(report); }, 500);`)],
  ["bare web view, the recording playing in a plain box", floorPage(`<div class="player"><video src="${recordingUrl}" preload="auto"></video></div>`, videoScript)],
  ["bare web view, the recording playing in a rounded clip", floorPage(`<div class="player rounded"><video src="${recordingUrl}" preload="auto"></video></div>`, videoScript)],
  ["bare web view, a picture redrawn on a canvas in a plain box", floorPage(canvasBox(""), canvasScript)],
  ["bare web view, a picture redrawn on a canvas in a rounded clip", floorPage(canvasBox(" rounded"), canvasScript)],
].map(([name, html], i) => {
  const file = join(work, `floor-${i}.html`);
  writeFileSync(file, html);
  return [name, file];
});

/** One bare view run of a floor page: its frames' figures. */
function floorFrames(file) {
  return new Promise((resolve, reject) => {
    const child = spawn(blankView, [file], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    const timer = setTimeout(() => child.kill("SIGTERM"), 60000);
    child.stdout.on("data", (data) => (output += data));
    child.on("error", reject);
    child.on("exit", (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(frameFigures(JSON.parse(output.trim())));
      else reject(new Error(`bare view exited with ${code}`));
    });
  });
}

const figures = new Map();
const add = (key, value) => figures.set(key, [...(figures.get(key) ?? []), value]);
const standin = await startStandin();
try {
  const launches = rounds * VARIANTS.length;
  for (let launch = 0; launch < launches; launch++) {
    // The variants in turn, the order reversed every other round, so drift in the load falls on all alike.
    const round = Math.floor(launch / VARIANTS.length);
    const place = launch % VARIANTS.length;
    const variant = VARIANTS[round % 2 === 0 ? place : VARIANTS.length - 1 - place];
    for (const [name, file] of floors) {
      progress(`launch ${launch + 1}/${launches}: ${name}`);
      // A bare view that could not start (the display gone for a moment) is started again rather than losing the run.
      const frames = await floorFrames(file).catch((error) => {
        progress(`  ${error.message}; once more`);
        return floorFrames(file);
      });
      add(`floor|${name}`, frames);
      progress(`  median ${frames.median.toFixed(1)} ms, longest ${frames.longest.toFixed(0)} ms, over 50 ms ${frames.over50.toFixed(0)} ms`);
    }
    progress(`launch ${launch + 1}/${launches}: the app, ${variant.name}`);
    const profile = makeProfile();
    const { mediaRoot, folder, sample } = benchMedia(profile);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=3840x2160", "-frames:v", "1", join(folder, "img_uhd.png")]);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "smptehdbars=size=1920x1080", "-vf", "drawgrid=w=120:h=90:t=2:c=white", "-frames:v", "1", join(folder, "img_hd.png")]);
    const autosave = manualAutosave(folder, sample);
    const app = await launchApp({ profile, binary: variant.binary, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot, ...variant.env } });
    try {
      const { session } = app;
      await session.setScriptTimeout(120000);
      await signIn(session, standin, "bench@example.com");
      const measured = {
        ...(VIEWS.includes("video") ? await measureVideo(app, recording, variant) : {}),
        ...(VIEWS.includes("editor") ? await measureScroll(app, autosave, variant) : {}),
        ...(VIEWS.includes("image") ? await measureImageDialog(session, "step-0-1", "1920x1080", variant) : {}),
        ...(VIEWS.includes("image") ? await measureImageDialog(session, "step-0-0", "3840x2160", variant) : {}),
      };
      for (const [action, value] of Object.entries(measured)) {
        add(`${variant.name}|${action}`, value);
        progress(`  ${action}: median ${value.median.toFixed(1)} ms, longest ${value.longest.toFixed(0)} ms, over 50 ms ${value.over50.toFixed(0)} ms`);
      }
    } finally {
      await app.close();
    }
  }
} finally {
  standin.stop();
  rmSync(work, { recursive: true, force: true });
}

const med = (key, figure) => summary(figures.get(key).map((value) => value[figure]));
const idle = med(`floor|${floors[0][0]}`, "median").median;
const cell = (key, figure) => {
  const { median: m, min, max } = med(key, figure);
  return `${m.toFixed(figure === "median" ? 1 : 0)} (${min.toFixed(0)}-${max.toFixed(0)})`;
};
console.log(`frames in the real window, 1280 x 800; median of ${rounds} launches per variant (range); load ${loadavg()[0].toFixed(1)}`);
console.log(`floor: a bare web view's idle frame, median ${idle.toFixed(1)} ms`);
for (const [name] of floors) {
  const key = `floor|${name}`;
  console.log(`  ${name}: median frame ${cell(key, "median")} ms, longest ${cell(key, "longest")} ms, over 50 ms ${cell(key, "over50")} ms`);
}
const actions = [...new Set([...figures.keys()].filter((key) => !key.startsWith("floor|")).map((key) => key.split("|")[1]))];
for (const action of actions) {
  console.log(`\n${action}`);
  for (const { name } of VARIANTS) {
    const key = `${name}|${action}`;
    const frame = med(key, "median").median;
    console.log(`  ${name.padEnd(10)} median frame ${cell(key, "median")} ms (${(frame / idle).toFixed(2)}x idle), longest ${cell(key, "longest")} ms, over 50 ms ${cell(key, "over50")} ms`);
  }
  const base = `${BASE}|${action}`;
  // No time over 50 ms without the clips leaves that figure without a ratio.
  const ratio = (variant, figure) => {
    const floor = med(base, figure).median;
    return floor < 1 ? "-" : (med(`${variant}|${action}`, figure).median / floor).toFixed(2);
  };
  for (const { name: variant } of VARIANTS.filter(({ name }) => name !== BASE)) {
    console.log(`  ${variant} / ${BASE}: median frame ${ratio(variant, "median")}x, longest ${ratio(variant, "longest")}x, over 50 ms ${ratio(variant, "over50")}x`);
  }
}
