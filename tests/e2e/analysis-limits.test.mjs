// Inputs that must not reach the user as raw text or hold the app, on the
// real app against the stand-in: a broken video file, AI answers past their
// limits or of no JSON at all, answers with parts the app cuts or replaces
// and goes on, and a window closed while a run is going.

import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { clickWhenFree, control, count, drop, GENERATE, makeRecording, sessions, signIn, text, UPLOAD } from "./lib/analysis.mjs";
import { alive, launchApp, makeProfile } from "./lib/app.mjs";
import { startStandin } from "./lib/standin.mjs";
import { sleep } from "./lib/webdriver.mjs";

let standin;
let app;
let profile;
let recording;
before(async () => {
  standin = await startStandin();
  profile = makeProfile();
  recording = makeRecording(profile.root);
  app = await launchApp({
    profile,
    locale: "ja_JP.UTF-8",
    env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") },
  });
  await signIn(app, standin);
});
after(async () => {
  await app?.close().catch(() => {});
  standin?.stop();
});

test("a broken video shows the catalogue's message, FFprobe's words only behind details", async () => {
  // The first kilobytes of an MP4 whose index comes at its end: no moov atom.
  const broken = join(profile.root, "broken.mp4");
  writeFileSync(broken, readFileSync(recording).subarray(0, 4096));
  let error = [];
  // The drop zone listens a moment after it shows; a drop before that is lost.
  for (let attempt = 0; attempt < 5 && error.length === 0; attempt++) {
    await app.invoke("plugin:test|drop", { paths: [broken] });
    await sleep(2000);
    error = await app.session.findAll('[data-testid="video-error"]');
  }
  assert.equal(await error[0].text(), "動画ファイルを読み込めませんでした。ファイルが壊れているか、読み込めない形式です。");
  const details = await app.session.execute(
    `return document.querySelector('[data-testid="video-error-details"]')?.textContent ?? "";`,
  );
  assert.match(details, /^詳細/);
  assert.match(details, /moov atom not found/);
});

// "a" is one byte: three notes of 3,000,000 pass 8 MiB.
const refusals = [
  ["an answer past 8 MiB", { step_count: 3, step_padding: 3_000_000 }, "AIの応答が大きすぎます（8 MB 超）。動画を短く区切って解析してください。"],
  ["an answer of 501 steps", { step_count: 501 }, "AIの応答の手順が多すぎます（501 件、上限 500 件）。動画を短く区切って解析してください。"],
  ["an answer text of NUL characters and braces", { answer: "garbage" }, "AIの応答を解析できませんでした。JSONの修復に失敗しました。"],
  [
    "a reply body of no JSON, NUL included",
    { status: 200, raw_body: "\u0000{\u0000", content_type: "application/json" },
    "AIサービスから読み取れない応答が返されました。しばらくしてからもう一度お試しください。",
  ],
];

test("answers past their limits or of no JSON end the run with the catalogue's message and a refund", async () => {
  await drop(app, recording);
  await control(standin, "ai", { step_count: 3 });
  for (const [name, script, message] of refusals) {
    const generated = await count(standin, GENERATE);
    await control(standin, "scripts", { path: GENERATE, kind: "analysis", ...script });
    await clickWhenFree(app.session, '[data-testid="analyze-button"]');
    const consent = await app.session.findAll('[data-testid="ai-consent-agree"]');
    if (consent.length) await consent[0].click();
    const error = await app.session.waitFor('[data-testid="analysis-error"]', { timeout: 120000 });
    assert.equal(await error.text(), `解析に失敗しました: ${message}`, name);
    assert.equal((await count(standin, GENERATE)) - generated, 1, `${name}: refused at once, without another attempt`);
    assert.equal((await sessions(standin)).at(-1), "refunded", name);
  }
});

/** Back to the main page from the editor, the manual discarded. */
async function closeEditor(session) {
  await (await session.find('[data-testid="editor-close-button"]')).click();
  const confirm = await session.waitFor('[data-testid="confirm-ok-button"]', { timeout: 5000 }).catch(() => null);
  if (confirm) await confirm.click();
  await session.waitFor('[data-testid="analyze-button"]', { timeout: 20000 });
}

test("an image id the host refuses, 60 actions and a note of 12,004 characters are mended, told of, and the run goes on to the editor", async () => {
  const { session } = app;
  await control(standin, "scripts", {
    path: GENERATE,
    kind: "analysis",
    step_padding: 12_004,
    action_count: 60,
    action_length: 5,
    image_ids: ["../../x"],
  });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await session.waitFor('[data-testid="editor-page"]', { timeout: 120000 });
  assert.equal((await sessions(standin)).at(-1), "finished");

  await (await session.waitFor('[data-testid="step-0-0"]', { visible: true })).click();
  const notes = await session.waitFor('[data-testid="step-notes-input"]');
  assert.equal((await notes.property("value")).length, 10_000, "the note cut at the limit");
  // The first step took the first free number; nothing was written outside the session's folder.
  const root = join(profile.root, "media/Quorvalent");
  const folder = readdirSync(root).filter((name) => name.startsWith("session_")).sort().at(-1);
  const shots = readdirSync(join(root, folder, "screenshots"));
  assert.deepEqual(shots.filter((name) => /^img_\d{4}\.png$/.test(name)).sort(), ["img_0001.png", "img_0002.png", "img_0003.png"]);
  const written = readdirSync(join(profile.root, "media"), { recursive: true });
  assert.deepEqual(written.filter((name) => /(^|\/)x\.png$/.test(name)), []);
  assert.equal(await text(session, "analysis-error"), null);
  const notice = await text(session, "answer-cut-notice");
  assert.match(notice, /^AIの応答の一部が上限を超えていたため、切り詰めて表示しています: /);
  for (const step of ["1-1", "1-2", "1-3"]) {
    assert.match(notice, new RegExp(`ステップ${step}の操作手順（6\\d件中50件）`), step);
    assert.ok(notice.includes(`ステップ${step}の補足（12,004文字中10,000文字）`), step);
  }
  assert.equal((await session.findAll('[data-testid="answer-cut-notice"]')).length, 1, "one notice");
  await closeEditor(session);
});

test("a long answer cut short is repaired, its cut notes told of, and the run goes on to the editor", async () => {
  const { session } = app;
  // Three notes of 2,000,000 cut at 70 %: 4 MB that do not parse, repaired in the answer's worker.
  await control(standin, "scripts", { path: GENERATE, kind: "analysis", step_count: 3, step_padding: 2_000_000, answer: "truncated" });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await session.waitFor('[data-testid="editor-page"]', { timeout: 180000 });
  assert.equal((await sessions(standin)).at(-1), "finished");
  assert.match(await text(session, "answer-cut-notice"), /ステップ1-1の補足（2,000,000文字中10,000文字）/);
  await closeEditor(session);
});

test("a window closed during a run refunds the session before the app ends", async () => {
  const uploads = await count(standin, UPLOAD);
  // The upload is held, so the run is still going when the window closes.
  await control(standin, "scripts", { path: UPLOAD, delay_ms: 60000 });
  await clickWhenFree(app.session, '[data-testid="analyze-button"]');
  for (let i = 0; i < 600 && (await count(standin, UPLOAD)) === uploads; i++) await sleep(100);
  assert.equal((await sessions(standin)).at(-1), "open");
  const pid = app.pid();
  await app.requestClose();
  for (let i = 0; i < 200 && alive(pid); i++) await sleep(100);
  assert.equal(alive(pid), false, "the app ended");
  assert.equal((await sessions(standin)).at(-1), "refunded");
});
