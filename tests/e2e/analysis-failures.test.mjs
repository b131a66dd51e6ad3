// An analysis run that does not get through on the real app against the
// stand-in: a generation that keeps failing shows its error with the session
// refunded, a cancel during the upload returns to the main page with the
// session refunded, and a recording cut short stops before any AI request.
// None of them leaves its audio or light video behind. A service gone in
// the middle of a run reads as such, and the refund it could not take is
// sent at the next start.
// A whole recording whose picture merely stops early is no cut, and runs to the editor.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { statSync, truncateSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  analysisSetUp,
  clickWhenFree,
  control,
  count,
  drop,
  GENERATE,
  leftoverMedia,
  sessions,
  text,
  UPLOAD,
} from "./lib/analysis.mjs";
import { launchApp } from "./lib/app.mjs";
import { sleep } from "./lib/webdriver.mjs";

/**
 * A minute whose header comes first and claims all of it, cut after six
 * tenths of its bytes, as a recording still being written or copied only in
 * part would be.
 */
function makeCutRecording(root) {
  const file = join(root, "cut recording.mp4");
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=60",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
    "-movflags", "+faststart", file,
  ]);
  truncateSync(file, Math.floor(statSync(file).size * 0.6));
  return file;
}

/**
 * Twenty seconds of a screen recorder that writes frames only when the
 * screen changes: the picture stops 7 s before the sound and the file's end.
 */
function makeStillTailRecording(root) {
  const file = join(root, "still tail.mp4");
  execFileSync("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=20,select='lt(t\\,13)'",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
    "-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", file,
  ]);
  return file;
}

const AI_REQUESTS = ["/api/ai/transcribe", "/api/ai/gemini/upload-session", UPLOAD, GENERATE];

let run;
before(async () => {
  run = await analysisSetUp();
});
after(async () => {
  await run?.app.close();
  run?.standin.stop();
});

test("a generation that keeps failing shows its error with the session refunded", async () => {
  const { app, standin } = run;
  const { session } = app;
  const uploads = await count(standin, UPLOAD);
  await control(standin, "scripts", { path: GENERATE, kind: "analysis", status: 503, times: 3 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await clickWhenFree(session, '[data-testid="ai-consent-agree"]');
  const error = await session.waitFor('[data-testid="analysis-error"]', { timeout: 90000 });
  assert.equal(await error.text(), "解析に失敗しました: Gemini API: HTTP 503 Service Unavailable");
  assert.deepEqual(await sessions(standin), ["refunded"]);
  assert.equal((await count(standin, UPLOAD)) - uploads, 3, "each attempt uploads anew");
  assert.deepEqual(leftoverMedia(run.profile), []);
});

test("a cancel during the upload returns to the main page with the session refunded", async () => {
  const { app, standin } = run;
  const { session } = app;
  const uploads = await count(standin, UPLOAD);
  // The upload is held long enough to be cancelled on the way.
  await control(standin, "scripts", { path: UPLOAD, delay_ms: 30000 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  for (let i = 0; i < 600 && (await count(standin, UPLOAD)) === uploads; i++) await sleep(100);
  await (await session.find('[data-testid="analysis-cancel-button"]')).click();
  await session.waitFor('[data-testid="analyze-button"]', { timeout: 10000 });
  assert.equal((await session.findAll('[data-testid="analyzing-view"]')).length, 0);
  assert.equal((await session.findAll('[data-testid="analysis-error"]')).length, 0);
  assert.deepEqual(await sessions(standin), ["refunded", "refunded"]);
});

test("a recording cut short stops before any AI request, with the session refunded", async () => {
  const { app, standin, profile } = run;
  const { session } = app;
  const before = await Promise.all(AI_REQUESTS.map((path) => count(standin, path)));
  await clickWhenFree(session, '[data-testid="change-video-button"]');
  await session.waitFor('[data-testid="video-dropzone"]');
  await drop(app, makeCutRecording(profile.root));
  // The header claims the whole length, so the recording is taken as it claims.
  assert.equal(await text(session, "video-name"), "cut recording.mp4");
  assert.match(await text(session, "video-meta"), /^1:00 \//);
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  const error = await session.waitFor('[data-testid="analysis-error"]', { timeout: 90000 });
  assert.match(
    await error.text(),
    /^解析に失敗しました: 録画は 1:00 のうち 0:3\d までしか読み取れません。ファイルが壊れているか、まだ書き込み中の可能性があります。$/,
  );
  assert.deepEqual((await sessions(standin)).at(-1), "refunded");
  assert.deepEqual(await Promise.all(AI_REQUESTS.map((path) => count(standin, path))), before);
  assert.deepEqual(leftoverMedia(profile), []);
});

test("a service gone mid-analysis reads as such, and the refund it could not take goes at the next start", async () => {
  const { app, standin, profile } = run;
  const { session } = app;
  await clickWhenFree(session, '[data-testid="change-video-button"]');
  await session.waitFor('[data-testid="video-dropzone"]');
  await drop(app, run.recording);
  // Every attempt of the generation loses its connection, and so does the refund after it.
  await control(standin, "scripts", { path: GENERATE, kind: "analysis", drop_connection: true, times: 3 });
  await control(standin, "scripts", { path: "/api/analyze/refund", drop_connection: true });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  const error = await session.waitFor('[data-testid="analysis-error-detail"]', { timeout: 90000 });
  assert.match(await error.text(), /^HTTP request failed: /);
  assert.match(
    await text(session, "analysis-error"),
    /^解析に失敗しました: AIサービスに接続できません。ネットワーク接続を確認して、もう一度お試しください。HTTP request failed: /,
  );
  assert.equal((await sessions(standin)).at(-1), "open", "the refund did not get through");

  const refunds = await count(standin, "/api/analyze/refund");
  await app.close();
  run.app = await launchApp({
    profile,
    locale: "ja_JP.UTF-8",
    env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") },
  });
  for (let i = 0; i < 200 && (await sessions(standin)).at(-1) !== "refunded"; i++) await sleep(100);
  assert.equal((await sessions(standin)).at(-1), "refunded", "sent at the next start");
  await sleep(2000);
  assert.equal((await count(standin, "/api/analyze/refund")) - refunds, 1, "sent once");
});

test("a variable-rate recording whose picture stops before its sound reaches the editor", async () => {
  const { app, standin, profile } = run;
  const { session } = app;
  // The run before may have ended in a fresh start, with no recording chosen.
  if ((await session.findAll('[data-testid="change-video-button"]')).length > 0) {
    await clickWhenFree(session, '[data-testid="change-video-button"]');
  }
  await session.waitFor('[data-testid="video-dropzone"]');
  await drop(app, makeStillTailRecording(profile.root));
  assert.match(await text(session, "video-meta"), /^0:20 \//);
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await session.waitFor('[data-testid="editor-page"]', { timeout: 90000 });
  assert.equal((await session.findAll('[data-testid="analysis-error"]')).length, 0);
  assert.deepEqual((await sessions(standin)).at(-1), "finished");
});
