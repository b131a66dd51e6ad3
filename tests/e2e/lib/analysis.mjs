// What the end-to-end tests of an analysis run share: a generated recording
// with four distinct screens and sound, the stand-in's control API, signing
// in, dropping the recording, and an app set up with all of that.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { launchApp, makeProfile } from "./app.mjs";
import { issuedCode, startStandin } from "./standin.mjs";
import { sleep } from "./webdriver.mjs";

export const GENERATE = "/api/ai/gemini/generate";
export const UPLOAD = "/upload/v1beta/files";

export function makeRecording(root) {
  const file = join(root, "four screens.mp4");
  const screens = ["smptebars=", "color=c=navy:", "rgbtestsrc=", "color=c=orange:"].map(
    (source) => `${source}size=640x360:rate=10:duration=15`,
  );
  const inputs = screens.flatMap((screen) => ["-f", "lavfi", "-i", screen]);
  execFileSync("ffmpeg", [
    "-v", "error", "-y", ...inputs,
    "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
    "-filter_complex", "[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0,format=yuv420p[v]",
    "-map", "[v]", "-map", "4:a", "-c:v", "libx264", "-c:a", "aac", file,
  ]);
  return file;
}

/** The audio and light video files left in the app's media session folders. */
export function leftoverMedia(profile) {
  const root = join(profile.root, "media/Quorvalent");
  if (!existsSync(root)) return [];
  return readdirSync(root)
    .filter((name) => name.startsWith("session_"))
    .flatMap((session) => ["audio.mp3", "light_video.mp4"].map((file) => join(session, file)))
    .filter((file) => existsSync(join(root, file)));
}

export async function control(standin, path, body) {
  const response = await fetch(`${standin.url}/__standin/${path}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return response.json();
}

export const sessions = async (standin) => (await control(standin, "sessions")).sessions.map((s) => s.status);
export const count = async (standin, path) => (await control(standin, "counts")).counts[path] ?? 0;

export async function signIn(app, standin) {
  const email = "analysis@example.com";
  assert.equal((await app.invoke("auth_send_code", { email })).ok, true);
  const code = await issuedCode(standin, email);
  assert.equal((await app.invoke("auth_verify_code", { email, code })).ok, true);
  await app.session.reload();
  await app.session.waitFor('[data-testid="video-dropzone"]', { timeout: 30000 });
}

// The drop zone listens a moment after it shows; a drop before that is lost.
export async function drop(app, path) {
  for (let attempt = 0; attempt < 5; attempt++) {
    assert.equal((await app.invoke("plugin:test|drop", { paths: [path] })).ok, true);
    try {
      return await app.session.waitFor('[data-testid="analyze-button"]', { timeout: 5000 });
    } catch {}
  }
  throw new Error("the recording was never taken");
}

/**
 * Clicks once nothing lies over the element any more (a dialog still fading
 * out, say) and it can take a click (a menu still opening).
 */
export async function clickWhenFree(session, selector) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await (await session.waitFor(selector, { timeout: 20000 })).click();
    } catch (error) {
      if (attempt >= 50 || !/intercepted|not interactable/.test(String(error))) throw error;
      await sleep(200);
    }
  }
}

export const text = (session, testId) =>
  session.execute(`return document.querySelector('[data-testid="${testId}"]')?.textContent ?? null;`);

/**
 * A signed-in app with the recording dropped, against a fresh stand-in whose
 * manuals have three steps; `makeVideo` writes the recording into a folder,
 * `env` adds to the app's environment, `locale` sets its language.
 */
export async function analysisSetUp({ makeVideo = makeRecording, env = {}, locale = "ja_JP.UTF-8" } = {}) {
  const standin = await startStandin();
  const profile = makeProfile();
  const recording = makeVideo(profile.root);
  const app = await launchApp({
    profile,
    locale,
    env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media"), ...env },
  });
  await signIn(app, standin);
  await drop(app, recording);
  // Three steps: every screenshot costs the host an FFmpeg run, and three show all there is to see.
  await control(standin, "ai", { step_count: 3 });
  return { standin, profile, recording, app, stop: async () => { await app.close(); standin.stop(); } };
}
