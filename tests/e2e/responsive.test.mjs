// The window and the process under long commands: the window keeps painting
// while a project save runs, and closing it ends the process promptly even
// with slow media commands running and queued.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { randomBytes } from "node:crypto";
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

test("the window keeps painting while a long save runs", async () => {
  const profile = makeProfile();
  const image = join(profile.root, "large.png");
  writeFileSync(image, randomBytes(8 << 20));
  const app = await launchApp({ profile });
  try {
    await app.session.waitFor("#root > *");
    // Frames are counted over the same window idle, just before and just
    // after, and during saves repeated for some seconds: how fast a busy
    // machine paints says nothing by itself, but a save that held the
    // window's thread would let next to no frame through while it runs,
    // whatever the idle rate.
    const figures = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const imageEntries = Array.from({ length: 60 }, (_, i) => [\`img_\${i}\`, arguments[0], false]);
       let frames = 0;
       const frame = () => { frames++; requestAnimationFrame(frame); };
       requestAnimationFrame(frame);
       const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
       const countFrames = async (during) => {
         const first = frames;
         const started = performance.now();
         await during();
         return { frames: frames - first, ms: performance.now() - started };
       };
       (async () => {
         await wait(200);
         const before = await countFrames(() => wait(1500));
         let saves = 0;
         const saving = await countFrames(async () => {
           const started = performance.now();
           while (saves < 3 || performance.now() - started < 4000) {
             await window.__qvHost.invoke("save_project", { projectId: "big", projectJson: "{}", metaJson: "{}", imageEntries });
             saves++;
           }
         });
         const after = await countFrames(() => wait(1500));
         done({ before, saving, after, saves });
       })().catch((error) => done({ error: String(error) }));`,
      image,
    );
    assert.equal(figures.error, undefined);
    const rate = ({ frames, ms }) => (frames * 1000) / ms;
    const idleRate = (rate(figures.before) + rate(figures.after)) / 2;
    const savingRate = rate(figures.saving);
    console.log(`[ figures ] ${figures.saves} saves of 60 x 8 MiB images in ${Math.round(figures.saving.ms)} ms: ` +
      `${savingRate.toFixed(1)} frames/s while saving, ${idleRate.toFixed(1)} frames/s idle ` +
      `(${Math.round((100 * savingRate) / idleRate)} %)`);
    assert.ok(idleRate > 0, `the window painted no frame while idle: ${JSON.stringify(figures)}`);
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

  const closing = Date.now();
  await app.requestClose();
  while (alive(pid) && Date.now() - closing < 10000) await sleep(20);
  const tookMs = Date.now() - closing;
  console.log(`[ figures ] process ended ${tookMs} ms after the close request`);
  await app.close();
  assert.ok(!alive(pid), "the process is still running");
  assert.ok(tookMs < 2000, `the process took ${tookMs} ms to end`);
  await sleep(200);
  assert.deepEqual(processesMentioning(video), [], "FFmpeg is still running");
});
