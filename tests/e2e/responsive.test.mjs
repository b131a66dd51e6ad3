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
    const figures = await app.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const imageEntries = Array.from({ length: 60 }, (_, i) => [\`img_\${i}\`, arguments[0], false]);
       let last = performance.now();
       let longestGap = 0;
       let running = true;
       let framesDuringSave = 0;
       const frame = (now) => {
         longestGap = Math.max(longestGap, now - last);
         last = now;
         framesDuringSave++;
         if (running) requestAnimationFrame(frame);
       };
       requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });
       setTimeout(() => {
         const started = performance.now();
         longestGap = 0;
         framesDuringSave = 0;
         window.__qvHost.invoke("save_project", { projectId: "big", projectJson: "{}", metaJson: "{}", imageEntries })
           .then(() => {
             running = false;
             done({ saveMs: performance.now() - started, longestGap, framesDuringSave });
           }, (error) => done({ error }));
       }, 200);`,
      image,
    );
    console.log(`[ figures ] save of 60 x 8 MiB images: ${Math.round(figures.saveMs)} ms, ` +
      `longest gap between frames ${Math.round(figures.longestGap)} ms, ${figures.framesDuringSave} frames painted meanwhile`);
    assert.equal(figures.error, undefined);
    // Only a save long enough to see says anything. A save that held the
    // window's thread would let no frame through until it ended; painting may
    // pause now and then on a busy machine, but it goes on during the save.
    assert.ok(figures.saveMs > 400, `the save took only ${figures.saveMs} ms`);
    assert.ok(figures.framesDuringSave >= 3, JSON.stringify(figures));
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
