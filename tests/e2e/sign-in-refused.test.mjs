// The service refuses the token in the middle of the work: at the session's
// start (a stand-in that forgot every sign-in) and on an AI request. The
// window signs out and says why in the interface's language, the recording
// stays picked, and after signing in again from the screen shown, Analyze
// makes a manual.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { analysisSetUp, clickWhenFree, control, sessions } from "./lib/analysis.mjs";
import { SIGNED_OUT, signIn } from "./lib/standin.mjs";
import { sleep } from "./lib/webdriver.mjs";

let run;
before(async () => {
  run = await analysisSetUp({ locale: "en_US.UTF-8" });
});
after(() => run?.stop());

async function expectSignInExpired(session) {
  await session.waitFor(SIGNED_OUT, { visible: true, timeout: 30000 });
  const alert = await session.waitFor("[data-testid=login-expired]", { visible: true });
  assert.equal(await alert.text(), "Sign-in expired");
}

/** Signs in from the screen shown; the recording is still the one picked, and Analyze makes a manual. */
async function signInAndAnalyse(session, standin) {
  await signIn(session, standin, "analysis@example.com");
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await session.waitFor('[data-testid="editor-page"]', { timeout: 90000 });
  const status = await run.app.invoke("auth_get_status");
  assert.deepEqual(status, { ok: true, value: { authenticated: true, email: "analysis@example.com" } });
}

async function backToTheRecording(session) {
  await (await session.find('[data-testid="editor-close-button"]')).click();
  const confirm = await session.waitFor('[data-testid="confirm-ok-button"], [data-testid="analyze-button"]');
  if ((await confirm.attribute("data-testid")) === "confirm-ok-button") await confirm.click();
  await session.waitFor('[data-testid="analyze-button"]', { timeout: 20000 });
}

test("a token the restarted service no longer knows signs out at Analyze, and the next sign-in analyses", async () => {
  const { app, standin } = run;
  const { session } = app;
  // What a stand-in that forgets its sign-ins did to the app: its token is unknown.
  await control(standin, "reset", {});
  await control(standin, "ai", { step_count: 3 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await clickWhenFree(session, '[data-testid="ai-consent-agree"]');
  await expectSignInExpired(session);
  assert.deepEqual(await app.invoke("auth_get_status"), { ok: true, value: { authenticated: false, email: null } });
  assert.deepEqual(await sessions(standin), [], "no session opened");

  await signInAndAnalyse(session, standin);
  assert.deepEqual(await sessions(standin), ["finished"]);
  await backToTheRecording(session);
});

test("an AI request refused for the token signs out after the session is refunded", async () => {
  const { app, standin } = run;
  const { session } = app;
  await control(standin, "scripts", {
    path: "/api/ai/transcribe",
    status: 401,
    body: { error: { code: "TOKEN_EXPIRED", message: "expired" } },
  });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await expectSignInExpired(session);
  for (const deadline = Date.now() + 10000; (await sessions(standin)).length < 2 && Date.now() < deadline; ) await sleep(100);
  assert.deepEqual(await sessions(standin), ["finished", "refunded"]);

  await signInAndAnalyse(session, standin);
  assert.deepEqual(await sessions(standin), ["finished", "refunded", "finished"]);
});
