// The window and the process under long commands: the window keeps painting
// while a project save runs, and closing it ends the process promptly even
// with slow media commands running and queued.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { alive, launchApp, makeProfile } from "./lib/app.mjs";
import { sleep } from "./lib/webdriver.mjs";

/** Processes whose command line mentions every text: side programs of this test only. */
function processesMentioning(...texts) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, "utf8");
      if (texts.every((text) => cmdline.includes(text))) found.push(Number(entry));
    } catch {}
  }
  return found;
}

/** A recording of full-screen noise, so that each screenshot is a PNG of several MiB. */
function noiseRecording(folder) {
  const video = join(folder, "noise.mp4");
  execFileSync("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=10",
    "-vf", "noise=alls=100:allf=t+u", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
    "-pix_fmt", "yuv420p", "-y", video]);
  return video;
}

/** Every file named `name` below `folder`. */
function filesNamed(folder, name) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() && entry.name === name)
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

test("the window keeps painting while a long save runs", { timeout: 600000 }, async () => {
  const profile = makeProfile();
  const video = noiseRecording(profile.root);
  const app = await launchApp({ profile });
  try {
    await app.session.waitFor("#root > *");
    // Writing and packing hundreds of MiB takes minutes on a busy machine.
    await app.session.setScriptTimeout(480000);
    // Real screenshots in a session's screenshots folder, where the save takes its images from.
    const ids = Array.from({ length: 40 }, (_, i) => `img_${String(i + 1).padStart(4, "0")}`);
    const shot = await app.invoke("extract_screenshots", {
      videoPath: video, sessionId: "session_paint", timestamps: ids.map((_, i) => i * 0.1), imageIds: ids,
    });
    assert.equal(shot.ok, true, JSON.stringify(shot));
    const paths = shot.value;
    const imageBytes = paths.reduce((sum, path) => sum + statSync(path).size, 0);
    assert.ok(imageBytes > 100 * 2 ** 20, `the screenshots hold only ${imageBytes} bytes`);

    // Frames are counted over the same window idle, just before and just
    // after, and during saves repeated for some seconds: how fast a busy
    // machine paints says nothing by itself, but a save that held the
    // window's thread would let next to no frame through while it runs,
    // whatever the idle rate.
    const figures = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const imageEntries = arguments[0].map((path, i) => ({ image_id: \`img_\${i}\`, source_path: path, is_candidate: false }));
       let frames = 0;
       const frame = () => { frames++; requestAnimationFrame(frame); };
       requestAnimationFrame(frame);
       const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
       const countFrames = async (during) => {
         const first = frames;
         const started = performance.now();
         const value = await during();
         return { frames: frames - first, ms: performance.now() - started, value };
       };
       (async () => {
         await wait(200);
         const before = await countFrames(() => wait(1500));
         const saveMs = [];
         const skipped = [];
         const saving = await countFrames(async () => {
           const started = performance.now();
           while (saveMs.length < 3 || performance.now() - started < 4000) {
             const one = performance.now();
             const reply = await window.__qvHost.invoke("save_project",
               { projectId: "big", projectJson: "{}", metaJson: "{}", imageEntries });
             saveMs.push(performance.now() - one);
             skipped.push(...reply.skipped_images);
           }
         });
         const after = await countFrames(() => wait(1500));
         done({ before, saving, after, saveMs, skipped });
       })().catch((error) => done({ error: String(error) }));`,
      paths,
    );
    assert.equal(figures.error, undefined, figures.error);
    assert.deepEqual(figures.skipped, [], "the save left screenshots out");
    const [archive] = filesNamed(profile.root, "big.qvproj");
    assert.ok(archive && statSync(archive).size >= imageBytes, "the archive does not hold every screenshot");

    const rate = ({ frames, ms }) => (frames * 1000) / ms;
    const idleRate = (rate(figures.before) + rate(figures.after)) / 2;
    const savingRate = rate(figures.saving);
    const sorted = [...figures.saveMs].sort((a, b) => a - b);
    const medianSaveMs = sorted[Math.floor(sorted.length / 2)];
    console.log(`[ figures ] ${figures.saveMs.length} saves of ${paths.length} screenshots ` +
      `(${(imageBytes / 2 ** 20).toFixed(0)} MiB), median ${Math.round(medianSaveMs)} ms: ` +
      `${savingRate.toFixed(1)} frames/s while saving, ${idleRate.toFixed(1)} frames/s idle ` +
      `(${Math.round((100 * savingRate) / idleRate)} %)`);
    assert.ok(idleRate > 0, `the window painted no frame while idle: ${JSON.stringify(figures)}`);
    // A save shorter than a few idle frames could not show a held thread.
    assert.ok(medianSaveMs * idleRate >= 5 * 1000, `the saves were too short to judge: ${JSON.stringify(figures.saveMs)}`);
    // A fifth of the idle rate leaves room for the save's own work on a
    // machine of two busy cores; a held thread paints a frame or two between saves.
    assert.ok(savingRate >= idleRate / 5, JSON.stringify(figures));
  } finally {
    await app.close();
  }
});

test("closing the window with slow commands running and queued ends the process and its side programs", async () => {
  const profile = makeProfile();
  const video = join(profile.root, "exit-clip.mp4");
  execFileSync("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30", "-t", "20",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-y", video]);
  const app = await launchApp({ profile });
  await app.session.waitFor("#root > *");
  const pid = app.pid();
  // Each request writes 400 images from runs that each serve a stretch of
  // neighbouring times; with the light videos they fill the workers and
  // queue behind them.
  await app.session.execute(
    `const ids = Array.from({ length: 400 }, (_, i) => "img_" + i);
     for (let r = 0; r < 3; ++r) {
       window.__qvHost.invoke("extract_screenshots", { videoPath: arguments[0], sessionId: "exit_" + r,
         timestamps: ids.map((_, i) => (i % 200) * 0.1), imageIds: ids }).catch(() => {});
     }
     for (let r = 0; r < 12; ++r) {
       window.__qvHost.invoke("create_light_video", { videoPath: arguments[0], sessionId: "exit_l" + r,
         trimStartSec: 0, trimEndSec: 20 }).catch(() => {});
     }
     return true;`,
    video,
  );
  // Closed while a grouped screenshot run (the one with the showinfo filter) is going.
  const deadline = Date.now() + 30000;
  while (processesMentioning(video, "showinfo").length === 0 && Date.now() < deadline) await sleep(20);
  assert.ok(processesMentioning(video, "showinfo").length > 0, "no grouped FFmpeg run started");

  // A close that waited for the queued runs would take many minutes; how
  // quickly a busy machine ends the process is the close benchmark's figure.
  const closing = Date.now();
  await app.requestClose();
  while (alive(pid) && Date.now() - closing < 60000) await sleep(20);
  const tookMs = Date.now() - closing;
  console.log(`[ figures ] process ended ${tookMs} ms after the close request`);
  await app.close();
  assert.ok(!alive(pid), "the process is still running a minute after the close request");
  // The side programs go with their process group; they may outlive it by a moment.
  while (processesMentioning(video).length > 0 && Date.now() - closing < 60000) await sleep(20);
  assert.deepEqual(processesMentioning(video), [], "FFmpeg is still running");
  // A close that waited for the queue would leave every output behind.
  const lightVideos = filesNamed(profile.stateHome, "light_video.mp4").length;
  const screenshots = filesNamed(profile.stateHome, "img_399.png").length;
  assert.ok(lightVideos < 12 && screenshots < 3, `the close waited for the queued runs: ${lightVideos} light videos, ` +
    `${screenshots} complete screenshot runs`);
});
