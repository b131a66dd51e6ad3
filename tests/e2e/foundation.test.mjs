import assert from "node:assert/strict";
import { test } from "node:test";
import { launchApp } from "./lib/app.mjs";

test("the window main opens at 1280x800 with the embedded page and exits 0 when closed", async () => {
  const app = await launchApp();
  try {
    const { session } = app;
    assert.equal(await session.title(), "Quorvalent");
    assert.match(await session.url(), /^quorvalent:\/\/localhost\/index\.html$/);
    await session.waitFor("#root > *");
    const size = await session.execute("return [window.outerWidth, window.outerHeight, document.documentElement.lang];");
    assert.deepEqual(size, [1280, 800, "ja"]);

    // The page's own module ran under the policy, an inline script may not.
    const inline = await session.executeAsync(`
      const done = arguments[0];
      window.__inlineRan = false;
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true";
      document.head.appendChild(s);
      setTimeout(() => done(window.__inlineRan), 200);`);
    assert.equal(inline, false);

    await app.requestClose();
    assert.equal(await app.exitCode(), 0);
  } finally {
    await app.close();
  }
});

test("a command round trip and a refused facility call", async () => {
  const app = await launchApp();
  try {
    // The keyring is shared by the tests of one run: start signed out.
    assert.deepEqual(await app.invoke("auth_logout"), { ok: true, value: null });
    const status = await app.invoke("auth_get_status");
    assert.deepEqual(status, { ok: true, value: { authenticated: false, email: null } });
    const unknown = await app.invoke("Probe_video", { path: "/x" });
    assert.deepEqual(unknown, { ok: false, error: "Command Probe_video not found" });
    const refused = await app.invoke("plugin:process|exit", { code: 0 });
    assert.deepEqual(refused, { ok: false, error: "Command plugin:process|exit not allowed by ACL" });
    const outside = await app.invoke("plugin:http|fetch", { method: "GET", url: "https://example.com/", headers: [] });
    assert.equal(outside.ok, false);
    assert.match(outside.error, /^url not allowed on the configured scope: https:\/\/example\.com\//);
  } finally {
    await app.close();
  }
});
