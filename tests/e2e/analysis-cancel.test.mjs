// A cancel while the host makes the light video of a long recording: the
// page returns to the main view with the session refunded, and the FFmpeg
// run the analysis had asked for is stopped on the host, not left to finish;
// neither the audio nor the partial light video stays behind. The same
// holds for a transcript that fails while the light video is being made.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { analysisSetUp, clickWhenFree, control, leftoverMedia, sessions } from "./lib/analysis.mjs";
import { ffmpegRuns } from "./lib/processTree.mjs";
import { sleep } from "./lib/webdriver.mjs";

// Eight minutes of 1080p: its light video takes FFmpeg far longer than the
// test waits after the cancel, even on a fast machine. The recording is ten
// seconds encoded once and repeated by a stream copy, which takes a moment.
const MINUTES = 8;
const GONE_WITHIN_MS = 10_000;

function makeLongRecording(root) {
  const piece = join(root, "piece.mp4");
  const file = join(root, "long recording.mp4");
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=10",
    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "38", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", piece,
  ]);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-stream_loop", String(MINUTES * 6 - 1), "-i", piece, "-c", "copy", file]);
  return file;
}

let run;
before(async () => {
  run = await analysisSetUp({ makeVideo: makeLongRecording });
});
after(() => run?.stop());

/** Waits until the host runs FFmpeg for the light video, whole or in pieces. */
async function untilLightVideoStarts(session, root) {
  const seen = new Set();
  for (const deadline = Date.now() + 120_000; ; await sleep(100)) {
    const runs = ffmpegRuns(root);
    for (const { args } of runs) seen.add(args.at(-1));
    // FFmpeg writes into a private folder the host holds open, named by its descriptor.
    if (runs.some(({ args }) => /(^|\/)(light_video|piece\d+)\.mp4$/.test(args.at(-1)))) return;
    if (Date.now() > deadline) {
      const page = await session.execute("return document.body.innerText.slice(0, 400);");
      assert.fail(`the light video never started; FFmpeg wrote ${[...seen].join(", ")}; the page shows ${page}`);
    }
  }
}

/** No FFmpeg run, audio or light video is left, and the session is refunded. */
async function expectAllStopped(root, standin, refunds) {
  let left = ffmpegRuns(root);
  for (const deadline = Date.now() + GONE_WITHIN_MS; left.length > 0 && Date.now() < deadline; await sleep(100)) {
    left = ffmpegRuns(root);
  }
  assert.deepEqual(left.map(({ args }) => args.at(-1)), [], "FFmpeg runs outlived the end of the run");
  for (const deadline = Date.now() + 10000; (await sessions(standin)).length < refunds && Date.now() < deadline; ) {
    await sleep(100);
  }
  assert.deepEqual(await sessions(standin), Array(refunds).fill("refunded"));

  // The audio, and whatever the stopped FFmpeg had written of the light video, are gone.
  let leftovers = leftoverMedia(run.profile);
  for (const deadline = Date.now() + 10000; leftovers.length > 0 && Date.now() < deadline; await sleep(100)) {
    leftovers = leftoverMedia(run.profile);
  }
  assert.deepEqual(leftovers, []);
}

test("a cancel during the light video stops its FFmpeg run on the host", async () => {
  const { app, standin } = run;
  const { session } = app;
  const root = app.pid();
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await clickWhenFree(session, '[data-testid="ai-consent-agree"]');
  await untilLightVideoStarts(session, root);
  await (await session.find('[data-testid="analysis-cancel-button"]')).click();

  await session.waitFor('[data-testid="analyze-button"]', { timeout: GONE_WITHIN_MS });
  assert.equal((await session.findAll('[data-testid="analysis-error"]')).length, 0);
  await expectAllStopped(root, standin, 1);
});

test("a transcript that fails while the light video is made stops its FFmpeg run and shows the error", async () => {
  const { app, standin } = run;
  const { session } = app;
  const root = app.pid();
  // Refused without retries, once the light video is well under way.
  await control(standin, "scripts", { path: "/api/ai/transcribe", status: 400, delay_ms: 2000 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await untilLightVideoStarts(session, root);
  const error = await session.waitFor('[data-testid="analysis-error"]', { timeout: 60000 });
  assert.match(await error.text(), /^解析に失敗しました: Whisper API: HTTP 400/);
  await expectAllStopped(root, standin, 2);
});
