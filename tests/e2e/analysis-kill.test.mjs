// The app killed in each phase of an analysis, after its session may have
// opened: the next start cancels every session the killed run left open,
// once, and never one that was finished. A start whose answer never
// arrived left nothing to cancel.

import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp } from "./lib/app.mjs";
import { analysisSetUp, clickWhenFree, control, drop, GENERATE, signIn, UPLOAD } from "./lib/analysis.mjs";
import { SIGNED_IN } from "./lib/standin.mjs";
import { ffmpegRuns } from "./lib/processTree.mjs";
import { sleep } from "./lib/webdriver.mjs";

const START = "/api/analyze/start";
const FINISH = "/api/analyze/finish";
const REFUND = "/api/analyze/refund";
const HELD_MS = 60_000;

let run;
before(async () => {
  run = await analysisSetUp();
});
// The app the rounds left running, not the one the set-up started.
after(async () => {
  await run?.app.close();
  run?.standin.stop();
});

const requests = async () => (await control(run.standin, "requests")).requests;
const allSessions = async () => (await control(run.standin, "sessions")).sessions;

async function until(what, check, timeout = 60000) {
  for (const deadline = Date.now() + timeout; ; await sleep(50)) {
    if (await check()) return;
    if (Date.now() > deadline) {
      const page = await run.app.session.execute("return document.body.innerText.slice(0, 300);").catch(String);
      assert.fail(`never saw ${what}; the page shows ${page}`);
    }
  }
}

async function agreeIfAsked(session) {
  for (const deadline = Date.now() + 3000; Date.now() < deadline; await sleep(100)) {
    if ((await session.findAll('[data-testid="analyzing-view"]')).length > 0) return;
    if ((await session.findAll('[data-testid="ai-consent-agree"]')).length > 0) {
      return clickWhenFree(session, '[data-testid="ai-consent-agree"]');
    }
  }
}

let roundStart = 0;

/** Whether a media session of the app begun since `since` holds the file. */
function madeSince(since, file) {
  const root = join(run.profile.root, "media/Quorvalent");
  if (!existsSync(root)) return false;
  return readdirSync(root).some((name) => /^session_\d+$/.test(name) && Number(name.slice(8)) >= since && existsSync(join(root, name, file)));
}

const arrived = (path, kind) => async () =>
  (await requests()).some((request) => request.path.replace(/\?.*/, "") === path && (kind === undefined || request.kind === kind));

// What holds the run in each phase (a reply the stand-in keeps back), and
// what says the run is there; `opens` whether the killed run's session was
// open for the app to know of, `finished` whether its finish reached the service.
const phases = [
  { name: "the start", script: { path: START, delay_ms: HELD_MS }, there: arrived(START), opens: false },
  // The audio is asked for only once the start has answered the page.
  { name: "the audio", there: async () => madeSince(roundStart, "audio.mp3"), opens: true },
  { name: "the light video and the transcript", script: { path: "/api/ai/transcribe", delay_ms: HELD_MS }, there: arrived("/api/ai/transcribe"), opens: true },
  { name: "the upload", script: { path: UPLOAD, delay_ms: HELD_MS }, there: arrived(UPLOAD), opens: true },
  { name: "the AI requests", script: { path: GENERATE, kind: "analysis", delay_ms: HELD_MS }, there: arrived(GENERATE, "analysis"), opens: true },
  {
    name: "the screenshots",
    there: async () => ffmpegRuns(run.app.pid()).some(({ args }) => args.some((arg) => /\.png$/.test(arg))),
    opens: true,
  },
  { name: "the finish", script: { path: FINISH, delay_ms: 3000 }, there: arrived(FINISH), opens: true, finished: true },
];

test("a session a killed analysis left open is cancelled once at the next start", async () => {
  const { standin, recording } = run;
  for (const phase of phases) {
    await control(standin, "reset", {});
    await control(standin, "ai", { step_count: 3 });
    await signIn(run.app, standin);
    await drop(run.app, recording);
    if (phase.script) await control(standin, "scripts", phase.script);

    roundStart = Date.now();
    await clickWhenFree(run.app.session, '[data-testid="analyze-button"]');
    // The consent is asked until a run ends in a way that keeps it.
    await agreeIfAsked(run.app.session);
    await until(phase.name, phase.there);
    process.kill(run.app.pid(), "SIGKILL");
    await run.app.close();
    const opened = (await allSessions()).map((s) => s.session_id);
    // A finish held back reaches the service after the kill.
    if (phase.finished) await sleep(3500);

    await restart();
    await until(`the cancels after ${phase.name}`, async () => (await allSessions()).every((s) => s.status !== "open"), 20000);
    const statuses = (await allSessions()).map((s) => s.status);
    const refunds = (await requests()).filter((request) => request.path === REFUND).map((request) => JSON.parse(request.body).session_id);
    if (!phase.opens) {
      assert.deepEqual(statuses, [], `${phase.name}: nothing opened`);
    } else {
      assert.equal(opened.length, 1, `${phase.name}: one session opened`);
      assert.deepEqual(statuses, [phase.finished ? "finished" : "refunded"], phase.name);
      // One cancel per session; a finished one's, refused, changes nothing.
      assert.deepEqual(refunds, opened, phase.name);
    }
  }
});

/** Starts the app again on the same profile; the keyring keeps its sign-in. */
async function restart() {
  run.app = await launchApp({
    profile: run.profile,
    locale: "ja_JP.UTF-8",
    env: { VELMAREN_API_URL: run.standin.url, QV_MEDIA_TEMP_DIR: join(run.profile.root, "media") },
  });
  await run.app.session.waitFor(SIGNED_IN, { timeout: 30000 });
}
