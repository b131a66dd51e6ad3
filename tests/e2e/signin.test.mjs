import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile } from "./lib/app.mjs";
import { SIGNED_IN, SIGNED_OUT, startStandin } from "./lib/standin.mjs";
import { sleep } from "./lib/webdriver.mjs";

let standin;
before(async () => {
  standin = await startStandin();
});
after(async () => {
  if (!standin) return;
  const ended = new Promise((resolve) => standin.child.once("exit", resolve));
  standin.child.kill("SIGTERM");
  await ended;
});

async function issuedCode(email) {
  // No idle connection may stay open: the stand-in waits for them all before it ends.
  const response = await fetch(`${standin.url}/__standin/codes?email=${encodeURIComponent(email)}`, {
    headers: { connection: "close" },
  });
  assert.equal(response.status, 200, `no code issued for ${email}`);
  return (await response.json()).code;
}

/** What the stand-in's control API answers at `path`; a body makes it a POST. */
async function control(path, body) {
  const response = await fetch(`${standin.url}/__standin/${path}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
    headers: { connection: "close" },
  });
  return response.json();
}

const requestsTo = async (path) => (await control("counts")).counts[path] ?? 0;

async function verifyRequests() {
  return requestsTo("/api/auth/verify-code");
}

function launch(profile) {
  return launchApp({ profile, env: { VELMAREN_API_URL: standin.url }, locale: "ja_JP.UTF-8" });
}

/** Waits for whichever screen comes first after the spinner. */
async function firstScreen(session) {
  await session.waitFor(`${SIGNED_IN}, ${SIGNED_OUT}`, { timeout: 20000 });
  return (await session.findAll(SIGNED_IN)).length > 0 ? "signed-in" : "signed-out";
}

async function signOut(session) {
  await (await session.find(SIGNED_IN)).click();
  await (await session.waitFor("[data-testid=header-logout]", { visible: true })).click();
  await session.waitFor(SIGNED_OUT, { visible: true });
}

// The token lives in the desktop keyring, which outlives one profile; a run
// that stopped half-way may have left one behind.
async function startSignedOut(session) {
  if ((await firstScreen(session)) === "signed-in") await signOut(session);
}

async function requestCode(session, email) {
  await (await session.waitFor(SIGNED_OUT, { visible: true })).type(email);
  await (await session.find("form button[type=submit]")).click();
  return session.waitFor("#login-code", { visible: true });
}

async function submitCode(session, code) {
  const field = await session.find("#login-code");
  await field.clear();
  await field.type(code);
  await (await session.find("form button[type=submit]")).click();
}

test("a wrong code shows the host's message and the right one still signs in", async () => {
  const app = await launch(makeProfile());
  try {
    const { session } = app;
    await startSignedOut(session);
    const email = "wrong-code@example.com";
    await requestCode(session, email);
    const code = await issuedCode(email);
    await submitCode(session, code === "000000" ? "111111" : "000000");

    const alert = await session.waitFor("[data-testid=login-error]", { visible: true });
    assert.equal(await alert.text(), "認証エラー: 認証コードが正しくありません");
    assert.ok(await session.find("#login-code"), "the code step stays");

    await submitCode(session, code);
    await session.waitFor(SIGNED_IN, { visible: true });
    await signOut(session);
  } finally {
    await app.close();
  }
});

test("a new user signs in, is still signed in after a restart, and signs out", async () => {
  const profile = makeProfile();
  const email = "New.User@Example.com";
  let app = await launch(profile);
  try {
    const { session } = app;
    await startSignedOut(session);
    const codeField = await requestCode(session, email);
    assert.equal(await codeField.attribute("autocomplete"), "one-time-code");
    const expiry = await session.find("[data-testid=login-code-expiry]");
    assert.equal(await expiry.text(), "有効期限: 10分");

    await submitCode(session, await issuedCode(email));
    const account = await session.waitFor(SIGNED_IN, { visible: true });
    // The stand-in answers with its own spelling of the address.
    assert.equal(await account.property("textContent"), "new.user@example.com");

    await app.requestClose();
    assert.equal(await app.exitCode(), 0);
  } finally {
    await app.close();
  }

  app = await launch(profile);
  try {
    const { session } = app;
    assert.equal(await firstScreen(session), "signed-in");
    await signOut(session);
    assert.equal(await (await session.find(SIGNED_OUT)).property("value"), "");
    assert.equal((await session.findAll(SIGNED_IN)).length, 0);
    const status = await app.invoke("auth_get_status");
    assert.deepEqual(status, { ok: true, value: { authenticated: false, email: null } });
  } finally {
    await app.close();
  }

  // Signed out for good: the next start shows the sign-in screen again.
  app = await launch(profile);
  try {
    assert.equal(await firstScreen(app.session), "signed-out");
  } finally {
    await app.close();
  }
});

test("a cancel kept through a lapsed sign-in is sent with its own account's sign-in, never another's", async () => {
  const profile = makeProfile();
  let app = await launch(profile);
  const invoke = async (command, args) => {
    const reply = await app.invoke(command, args);
    assert.equal(reply.ok, true, `${command}: ${JSON.stringify(reply.error)}`);
    return reply.value;
  };
  const signInAs = async (email) => {
    await invoke("auth_logout");
    await invoke("auth_send_code", { email });
    await invoke("auth_verify_code", { email, code: await issuedCode(email) });
  };
  const statusOf = async (id) => (await control("sessions")).sessions.find((s) => s.session_id === id)?.status;
  const restart = async () => {
    await app.close();
    app = await launch(profile);
    await firstScreen(app.session);
  };
  try {
    await firstScreen(app.session);
    await signInAs("payer@example.com");
    const { session_id: paid } = await invoke("start_analysis_session", { minutes: 1 });
    // The sign-in has lapsed by the time the analysis fails.
    await control("scripts", { path: "/api/analyze/refund", status: 401, raw_body: "" });
    const refused = await app.invoke("refund_analysis_session", { sessionId: paid });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /\(HTTP 401\)$/);

    // Another account signs in: at the next start the kept cancel is not sent with its sign-in.
    await signInAs("someone-else@example.com");
    const refunds = await requestsTo("/api/analyze/refund");
    await restart();
    await sleep(2000);
    assert.equal(await requestsTo("/api/analyze/refund"), refunds);
    assert.equal(await statusOf(paid), "open");

    // The account that paid signs in again: at the next start it goes, once.
    await signInAs("payer@example.com");
    await restart();
    for (let i = 0; i < 200 && (await statusOf(paid)) !== "refunded"; i++) await sleep(100);
    assert.equal(await statusOf(paid), "refunded");
    await sleep(1000);
    assert.equal((await requestsTo("/api/analyze/refund")) - refunds, 1);
  } finally {
    await app.close();
  }
});

test("without a reachable keyring the screen says so and asks for a new code", async () => {
  // No Secret Service answers on this bus, so storing the token fails
  // after the web API has accepted (and spent) the code.
  const app = await launchApp({
    env: { VELMAREN_API_URL: standin.url, DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/qv-e2e-bus" },
    locale: "en_US.UTF-8",
  });
  try {
    const { session } = app;
    assert.equal(await firstScreen(session), "signed-out");
    const email = "no-keyring@example.com";
    await requestCode(session, email);
    const verifiedBefore = await verifyRequests();
    await submitCode(session, await issuedCode(email));

    const message = await session.waitFor("[data-testid=login-keyring-error]", { visible: true });
    assert.match(await message.text(), /^The system keyring is not available/);
    const field = await session.find("#login-code");
    assert.equal(await field.property("value"), "");
    assert.equal(await field.attribute("placeholder"), "Request a new code");
    assert.equal(await (await session.find("form button[type=submit]")).property("disabled"), true);
    assert.equal(await verifyRequests(), verifiedBefore + 1, "the spent code went out once");
    assert.equal((await session.findAll(SIGNED_IN)).length, 0);
  } finally {
    await app.close();
  }
});
