// The video intake on the real app: a recording made by FFmpeg is picked
// through the file dialog and dropped on the window, probed by the host,
// streamed into the preview, trimmed with the slider, and the start button
// follows the rules; a file that only claims to be a video shows the probe's error, a recording
// without sound is refused saying why, and one whose timestamps start late is taken at its own length.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { dialogsAnswered, launchApp, makeProfile, repoRoot, scriptDialogs } from "./lib/app.mjs";
import { sleep } from "./lib/webdriver.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

function startStandin() {
  return new Promise((resolve, reject) => {
    const folder = mkdtempSync(join(tmpdir(), "qv-standin-"));
    const state = join(folder, "state.json");
    const child = spawn(process.execPath, [join(repoRoot, "tools/standin/server.mjs"), "--port", "0", "--state", state], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = seen.match(/standin listening on (http:\/\/127\.0\.0\.1:\d+)/);
      // Its graceful stop waits for idle keep-alive connections; it keeps nothing worth waiting for.
      if (match) resolve({ url: match[1], stop: () => child.kill("SIGKILL") });
    });
    child.once("exit", (code) => {
      rmSync(folder, { recursive: true, force: true });
      reject(new Error(`stand-in ended early (${code}): ${seen}`));
    });
  });
}

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);
}

/** Tiny test recordings beside the profile's home, outside the asset scope until dropped or picked. */
function makeVideos(root) {
  const files = {
    mp4: join(root, "six seconds.mp4"),
    mkv: join(root, "clip.MKV"),
    raw: join(root, "no-duration.mp4"),
    silent: join(root, "no microphone.mp4"),
    late: join(root, "cut from a stream.mp4"),
    fake: join(root, "notes.mp4"),
    text: join(root, "notes.txt"),
  };
  const recording = (seconds) => [
    "-f", "lavfi", "-i", `testsrc=duration=${seconds}:size=160x120:rate=10`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac",
  ];
  ffmpeg(...recording(6), files.mp4);
  ffmpeg(...recording(3), files.mkv);
  // Matroska written to a pipe has no duration the probe can read.
  writeFileSync(files.raw, execFileSync("ffmpeg", ["-v", "error", ...recording(2), "-f", "matroska", "pipe:1"]));
  // A screen capture without a microphone has no sound track at all.
  ffmpeg("-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=10", "-pix_fmt", "yuv420p", "-c:v", "libx264", files.silent);
  // Its timestamps start an hour in; it lasts 16 s.
  ffmpeg(...recording(16), "-output_ts_offset", "3600", files.late);
  writeFileSync(files.fake, "these are meeting notes, not a video\n");
  writeFileSync(files.text, "plain text\n");
  return files;
}

/** Signs in through the host commands, then reloads so the gate sees the stored session. */
async function signIn(app, standinUrl) {
  const email = "intake@example.com";
  const sent = await app.invoke("auth_send_code", { email });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  const { code } = await (await fetch(`${standinUrl}/__standin/codes?email=${encodeURIComponent(email)}`)).json();
  const verified = await app.invoke("auth_verify_code", { email, code });
  assert.equal(verified.ok, true, JSON.stringify(verified));
  await app.session.reload();
  await app.session.waitFor('[data-testid="video-dropzone"]', { timeout: 20000 });
}

/**
 * Presses the mouse on an element's centre, moves it sideways by dx pixels in
 * a few steps, and releases it only after the slider's frame has surely run
 * (a move still waiting for its frame at release is dropped on purpose).
 */
/**
 * Drags an element with the mouse to an x position of the viewport, in a few
 * steps given in viewport coordinates, so a move the web view drops under
 * load cannot leave the drag short.
 */
async function dragTo(session, element, targetX) {
  const rect = await session.execute(
    `const r = document.querySelector('[data-testid="' + arguments[0] + '"]').getBoundingClientRect();
     return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
    await element.attribute("data-testid"),
  );
  const from = Math.round(rect.x);
  const y = Math.round(rect.y);
  const steps = 4;
  const moves = [];
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(from + ((targetX - from) * i) / steps);
    moves.push({ type: "pointerMove", duration: 50, origin: "viewport", x, y }, { type: "pause", duration: 50 });
  }
  await session.command("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", duration: 0, origin: "viewport", x: from, y },
          { type: "pointerDown", button: 0 },
          ...moves,
          { type: "pause", duration: 300 },
          { type: "pointerMove", duration: 0, origin: "viewport", x: Math.round(targetX), y },
          { type: "pause", duration: 300 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await session.command("DELETE", "/actions");
}

/**
 * Drops files on the window through the host's test seam, which runs the code
 * of a real drop. The zone starts listening a moment after it appears, and a
 * drop before that is lost, as it would be for a user; so drop again until
 * the page shows the expected outcome.
 */
async function dropUntil(app, paths, expression) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const dropped = await app.invoke("plugin:test|drop", { paths });
    assert.equal(dropped.ok, true, JSON.stringify(dropped));
    try {
      return await app.session.waitUntil(expression, { timeout: 3000 });
    } catch {}
  }
  throw new Error(`dropping ${paths.join(", ")} never led to ${expression}`);
}

const shown = (testId) => `document.querySelector('[data-testid="${testId}"]')`;

/** The element's text as the page holds it; null while it is not rendered. */
function text(session, testId) {
  return session.execute(
    `const element = document.querySelector('[data-testid="' + arguments[0] + '"]');
     return element ? element.textContent : null;`,
    testId,
  );
}

async function waitForText(session, testId, expected, timeout = 15000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await text(session, testId);
    if (last === expected) return last;
    await sleep(100);
  }
  throw new Error(`${testId} never read ${expected} (last: ${JSON.stringify(last)})`);
}

/** The preview's video element, once it has loaded what it needs to show the first picture. */
async function loadedVideo(session) {
  await session.waitFor('[data-testid="video-preview"]');
  return session.waitUntil(
    `(() => { const v = document.querySelector('[data-testid="video-preview"]');
       return v && v.readyState >= 2 && { src: v.src, duration: v.duration, width: v.videoWidth }; })()`,
    { timeout: 20000 },
  );
}

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

test("a picked and a dropped recording are probed, streamed, previewed and trimmed", async () => {
  const profile = makeProfile();
  const files = makeVideos(profile.root);
  const app = await launchApp({ profile, env: { VELMAREN_API_URL: standin.url }, locale: "en_US.UTF-8" });
  try {
    const { session } = app;
    await signIn(app, standin.url);

    // Picked through the file dialog.
    scriptDialogs(profile, [files.mp4]);
    await (await session.find('[data-testid="video-dropzone"]')).click();
    await session.waitFor('[data-testid="video-preview-section"]');
    assert.equal(await text(session, "video-name"), "six seconds.mp4");
    assert.equal(await text(session, "video-meta"), "0:06 / 160x120 / H.264");

    // Streamed from the loopback media endpoint, not read whole into a Blob.
    const played = await loadedVideo(session);
    assert.match(played.src, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\//);
    assert.equal(played.width, 160);
    assert.ok(Math.abs(played.duration - 6) < 0.2, `duration ${played.duration}`);
    assert.equal((await session.findAll('[data-testid="video-load-error"]')).length, 0);
    const analyze = await session.find('[data-testid="analyze-button"]');
    assert.equal(await analyze.enabled(), true);

    // Trimmed: the end handle dragged from 6 s to about 4.25 s of the track.
    assert.equal(await text(session, "trim-end-label"), "00:06");
    const track = await session.execute(
      `const r = document.querySelector('[data-testid="trim-slider-track"]').getBoundingClientRect();
       return { left: r.left, width: r.width };`,
    );
    await dragTo(session, await session.find('[data-testid="trim-handle-end"]'), track.left + (track.width * 4.25) / 6);
    await waitForText(session, "trim-end-label", "00:04");
    assert.equal(await text(session, "trim-start-label"), "00:00");
    assert.equal((await session.findAll('[data-testid="trim-warning"]')).length, 1, "a 4 s range draws the warning");
    assert.equal(await analyze.enabled(), true, "a warning does not disable the start");

    // Playing from the trim start stops at the new trim end.
    await (await session.find('[data-testid="play-pause-button"]')).click();
    const stoppedAt = await session.waitUntil(
      `(() => { const v = document.querySelector('[data-testid="video-preview"]');
         return v.paused && v.currentTime > 1 && v.currentTime; })()`,
      { timeout: 20000 },
    );
    assert.ok(stoppedAt >= 4 && stoppedAt < 4.5, `stopped at ${stoppedAt}`);

    // The first start asks for consent; declining starts nothing.
    await analyze.click();
    await session.waitFor('[data-testid="ai-consent-dialog"]');
    await (await session.find('[data-testid="ai-consent-cancel"]')).click();
    await session.waitUntil(`!document.querySelector('[data-testid="ai-consent-dialog"]')`);
    assert.equal((await session.findAll('[data-testid="analyzing-view"]')).length, 0);

    // Dropped: only the first of the files counts.
    await (await session.find('[data-testid="change-video-button"]')).click();
    await session.waitFor('[data-testid="video-dropzone"]');
    await dropUntil(app, [files.mkv, files.mp4], shown("video-name"));
    assert.equal(await text(session, "video-name"), "clip.MKV");
    assert.equal(await text(session, "video-warning"), "Video is under 5 seconds. Analysis results may be insufficient.");
    const mkv = await loadedVideo(session);
    assert.ok(Math.abs(mkv.duration - 3) < 0.2, `duration ${mkv.duration}`);

    // A stream without a readable duration is taken, but its empty range blocks the start.
    await (await session.find('[data-testid="change-video-button"]')).click();
    await session.waitFor('[data-testid="video-dropzone"]');
    await dropUntil(app, [files.raw], shown("trim-error"));
    assert.equal(await (await session.find('[data-testid="analyze-button"]')).enabled(), false);
  } finally {
    await app.close();
  }
});

test("files that are not videos, or have no sound, are refused with the right message; a late start is taken at its own length", async () => {
  const profile = makeProfile();
  const files = makeVideos(profile.root);
  const app = await launchApp({ profile, env: { VELMAREN_API_URL: standin.url }, locale: "en_US.UTF-8" });
  try {
    const { session } = app;
    await signIn(app, standin.url);

    // A text file renamed to .mp4 gets as far as the probe: the message says so in
    // the interface's language, and the host's own words stand behind "Details".
    await dropUntil(app, [files.fake], shown("video-error"));
    assert.equal(
      await text(session, "video-error"),
      "The video file could not be read. It may be damaged or in a format the app cannot open.",
    );
    const direct = await app.invoke("probe_video", { path: files.fake });
    assert.equal(direct.ok, false);
    const details = await session.execute(
      `return document.querySelector('[data-testid="video-error-details"]')?.textContent ?? "";`,
    );
    // FFprobe names its own memory addresses, which differ from run to run.
    const withoutAddresses = (message) => message.replace(/@ 0x[0-9a-f]+/g, "@ 0x");
    assert.ok(withoutAddresses(details).includes(withoutAddresses(direct.error)), details);
    assert.equal((await session.findAll('[data-testid="video-preview-section"]')).length, 0);

    // A recording without sound is refused at intake, saying why, before anything is paid for.
    await dropUntil(
      app,
      [files.silent],
      `${shown("video-error")}?.textContent === "No audio data was detected (the video may have no sound)."`,
    );
    assert.equal((await session.findAll('[data-testid="video-preview-section"]')).length, 0);

    // One whose timestamps start an hour in is taken at its own length.
    await dropUntil(app, [files.late], shown("video-name"));
    assert.equal(await text(session, "video-meta"), "0:16 / 160x120 / H.264");
    assert.equal(await text(session, "trim-end-label"), "00:16");
    assert.equal((await session.findAll('[data-testid="video-error"]')).length, 0);
    // The preview settles first: a load error shown later would move the button from under the click.
    await session.waitUntil(`${shown("video-load-error")} || ${shown("video-preview")}?.readyState >= 1`);
    await (await session.find('[data-testid="change-video-button"]')).click();
    await session.waitFor('[data-testid="video-dropzone"]');

    // The wrong extension is refused before any probe.
    scriptDialogs(profile, [files.text]);
    await (await session.find('[data-testid="video-dropzone"]')).click();
    await waitForText(session, "video-error", "Unsupported video format (.txt). Supported: .mp4, .mov, .avi, .mkv");

    // A cancelled dialog leaves the message alone.
    scriptDialogs(profile, [null]);
    await (await session.find('[data-testid="video-dropzone"]')).click();
    await dialogsAnswered(app, profile);
    assert.match(await text(session, "video-error"), /\.txt/);
  } finally {
    await app.close();
  }
});
