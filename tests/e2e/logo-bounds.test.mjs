// A template logo that is an SVG declaring a huge drawing, on the real app:
// the template editor's thumbnail shows it drawn within the logo's bound,
// and the web view's memory stays near where it was, where a canvas of the
// declared 1417 x 180000 pixels alone would take a gigabyte.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { click } from "./lib/exportDialog.mjs";
import { treeMemory } from "./lib/processTree.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

const webViewPeakMiB = (app) =>
  Math.max(0, ...treeMemory(app.pid()).filter(({ name }) => name.startsWith("WebKitWebProces")).map(({ peakMiB }) => peakMiB));

test("an SVG logo declaring 1417 x 180000 is drawn within the logo's bound, the web view's memory barely moving", async () => {
  const profile = makeProfile();
  const tmp = join(profile.root, "tmp");
  mkdirSync(tmp, { recursive: true });
  const logo = join(profile.root, "tall.svg");
  writeFileSync(logo, '<svg xmlns="http://www.w3.org/2000/svg" width="1417" height="180000"><rect width="1417" height="180000" fill="#14b8a6"/></svg>');
  const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, TMPDIR: tmp } });
  try {
    const { session } = app;
    await signIn(session, standin, "logo@example.com");
    await click(session, "[data-testid=header-settings-menu]");
    await click(session, "[data-testid=header-open-template-editor]");
    await click(session, "[data-testid=tab-page]");
    // How long the window's thread goes without running a timer, for the report; not a pass mark.
    await session.execute(`window.__longestGap = 0; let last = performance.now();
      window.__gapTimer = setInterval(() => { const now = performance.now(); window.__longestGap = Math.max(window.__longestGap, now - last); last = now; }, 10);
      return true;`);
    const before = webViewPeakMiB(app);
    scriptDialogs(profile, [logo]);
    await click(session, "[data-testid=brand-pick-logo]");
    await session.waitUntil(`document.querySelector("[data-testid=brand-pick-logo] img")?.complete === true`, { timeout: 60_000 });
    const drawn = await session.execute(`const img = document.querySelector("[data-testid=brand-pick-logo] img");
      return [img.naturalWidth, img.naturalHeight];`);
    const growth = webViewPeakMiB(app) - before;
    const longestGap = await session.execute(`clearInterval(window.__gapTimer); return Math.round(window.__longestGap);`);
    console.log(`[logo bound] drawn ${drawn.join("x")}; web view peak grew by ${growth.toFixed(0)} MiB; the window's longest pause ${longestGap} ms`);
    assert.deepEqual(drawn, [11, 1417]);
    assert.ok(growth < 250, `the web view's peak grew by ${growth} MiB`);
  } finally {
    await app.close();
  }
});
