// The editor in the default 1280 x 800 window, measured in the real web view:
// the step preview shows its image whole inside its pane, the step image
// dialog fits the window down to its bottom row, and the actions field grows
// with its lines up to a maximum, then scrolls. With QV_E2E_SCREENSHOT_DIR
// set, the window is saved there at each stage for a look.

import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { analysisSetUp, clickWhenFree } from "./lib/analysis.mjs";
import { sleep } from "./lib/webdriver.mjs";

let run;
let session;

async function snapshot(name) {
  const folder = process.env.QV_E2E_SCREENSHOT_DIR;
  if (!folder) return;
  // The driver's picture is of the last frame painted: let the page paint what it shows now.
  await session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  await sleep(500);
  writeFileSync(join(folder, `${name}.png`), await session.screenshot());
}

/** The page-space box of an element, with the viewport's size beside it. */
const box = (selector) =>
  session.execute(
    `const element = document.querySelector(arguments[0]);
     if (!element) return null;
     const r = element.getBoundingClientRect();
     return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
              viewportWidth: innerWidth, viewportHeight: innerHeight };`,
    selector,
  );

function assertInside(inner, outer, label) {
  const slack = 0.5;
  assert.ok(
    inner.left >= outer.left - slack && inner.top >= outer.top - slack && inner.right <= outer.right + slack && inner.bottom <= outer.bottom + slack,
    `${label}: ${JSON.stringify(inner)} is not inside ${JSON.stringify(outer)}`,
  );
}
const viewportOf = (b) => ({ left: 0, top: 0, right: b.viewportWidth, bottom: b.viewportHeight });

/** Waits until nothing animates and the element's box reads the same twice. */
async function settledBox(selector) {
  let last = null;
  for (let i = 0; i < 50; i++) {
    const animating = await session.execute(`return document.getAnimations().some((a) => a.playState === "running");`);
    const now = await box(selector);
    if (now && !animating && JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
    await sleep(200);
  }
  assert.fail(`${selector} never settled`);
}

before(async () => {
  run = await analysisSetUp();
  session = run.app.session;
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await clickWhenFree(session, '[data-testid="ai-consent-agree"]');
  await session.waitFor('[data-testid="editor-page"]', { timeout: 90000 });
  await clickWhenFree(session, '[data-testid="step-0-0"]');
  await session.waitUntil(
    `(() => { const img = document.querySelector('img[data-testid="step-image-preview"]'); return img && img.complete && img.naturalWidth > 0; })()`,
    { timeout: 30000 },
  );
});
after(() => run?.stop());

test("the window is 1280 x 800", async () => {
  const { viewportWidth, viewportHeight } = await box("body");
  assert.deepEqual([viewportWidth, viewportHeight], [1280, 800]);
});

test("the step preview shows its image whole inside its pane", async () => {
  const image = await settledBox('img[data-testid="step-image-preview"]');
  const pane = await box('[data-testid="preview"]');
  await snapshot("editor");
  assertInside(image, pane, "preview image in its pane");
  assertInside(image, viewportOf(image), "preview image in the window");
  // Shrunk as a whole, not cut: the box keeps the screenshot's shape.
  const natural = await session.execute(
    `const img = document.querySelector('img[data-testid="step-image-preview"]'); return img.naturalWidth / img.naturalHeight;`,
  );
  assert.ok(Math.abs(image.width / image.height - natural) < 0.02, `shape ${image.width} x ${image.height} against ${natural}`);
});

test("the step rows show thumbnails drawn at the size they are shown, off the window's thread", async () => {
  await session.waitUntil(
    `(() => { const img = document.querySelector('[data-testid="step-0-0"] img'); return img && img.complete && img.naturalWidth > 0; })()`,
    { timeout: 30000 },
  );
  const drawn = await session.execute(
    `const img = document.querySelector('[data-testid="step-0-0"] img');
     return { width: img.naturalWidth, height: img.naturalHeight, shown: [img.clientWidth, img.clientHeight] };`,
  );
  // The screenshot is 1920 wide; its thumbnail covers a 320 x 180 box and no more.
  assert.ok(drawn.width <= 320 && drawn.height <= 180 && (drawn.width === 320 || drawn.height === 180), JSON.stringify(drawn));
  assert.deepEqual(drawn.shown, [64, 40]);
  assert.doesNotMatch(run.app.output(), /\[thumbnails\]/, "the thumbnail worker failed");
});

test("the step image dialog fits the window down to its bottom row", async () => {
  await clickWhenFree(session, 'img[data-testid="step-image-preview"]');
  await session.waitFor('[data-testid="step-image-dialog"]');
  const dialog = await settledBox('[data-testid="step-image-dialog"]');
  await snapshot("image-dialog");
  assertInside(dialog, viewportOf(dialog), "dialog");
  for (const part of ["close-dialog", "candidate-thumbnails", "annotation-canvas", "tool-crop"]) {
    assertInside(await box(`[data-testid="${part}"]`), viewportOf(dialog), part);
  }
  await clickWhenFree(session, '[data-testid="close-dialog"]');
  await session.waitUntil(`!document.querySelector('[data-testid="step-image-dialog"]')`);
});

test("the actions field grows with its lines, then scrolls past its maximum", async () => {
  const typeInto = (lines) =>
    session.execute(
      `const field = document.querySelector('[data-testid="step-actions-input"]');
       field.focus();
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, arguments[0]);
       field.dispatchEvent(new Event("input", { bubbles: true }));
       field.scrollIntoView({ block: "nearest" });
       return true;`,
      lines.join("\n"),
    );
  const metrics = () =>
    session.execute(
      `const field = document.querySelector('[data-testid="step-actions-input"]');
       return { height: field.getBoundingClientRect().height, clientHeight: field.clientHeight, scrollHeight: field.scrollHeight };`,
    );

  const start = await metrics();
  const lines = Array.from({ length: 6 }, (_, i) => `操作 ${i + 1}`);
  await typeInto(lines);
  const grown = await metrics();
  assert.ok(grown.height > start.height + 40, `six lines grow the field: ${JSON.stringify({ start, grown })}`);
  assert.ok(grown.scrollHeight <= grown.clientHeight + 1, `six lines show without scrolling: ${JSON.stringify(grown)}`);
  const field = await settledBox('[data-testid="step-actions-input"]');
  await snapshot("grown-actions");
  assertInside(field, await box('[data-testid="form"]'), "grown field in the form pane");
  assertInside(field, viewportOf(field), "grown field in the window");

  await typeInto(Array.from({ length: 40 }, (_, i) => `操作 ${i + 1}`));
  const capped = await metrics();
  assert.ok(capped.height < grown.height * 3 && capped.height <= 330, `forty lines stop at the maximum: ${JSON.stringify(capped)}`);
  assert.ok(capped.scrollHeight > capped.clientHeight + 100, `and scroll: ${JSON.stringify(capped)}`);
});
