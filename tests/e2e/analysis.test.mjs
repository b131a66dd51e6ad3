// The main road on the real app against the stand-in: a generated minute of
// recording with four distinct screens and sound is dropped, trimmed and
// analysed; the analysing view goes through its rows and the editor opens
// with the stand-in's manual, each step with its screenshot and nine
// candidates in the run's working folder; then the editor's own checks.

import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { analysisSetUp, control, GENERATE, leftoverMedia, sessions, text } from "./lib/analysis.mjs";
import { sleep } from "./lib/webdriver.mjs";

async function trimEndTo(session, fraction) {
  const box = await session.execute(`
    const track = document.querySelector('[data-testid="trim-slider-track"]').getBoundingClientRect();
    const handle = document.querySelector('[data-testid="trim-handle-end"]').getBoundingClientRect();
    return { from: handle.left + handle.width / 2, y: handle.top + handle.height / 2, to: track.left + track.width * arguments[0] };`,
    fraction);
  const at = (x) => ({ type: "pointerMove", duration: 50, origin: "viewport", x: Math.round(x), y: Math.round(box.y) });
  await session.command("POST", "/actions", {
    actions: [{
      type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [at(box.from), { type: "pointerDown", button: 0 }, at((box.from + box.to) / 2), at(box.to),
        { type: "pause", duration: 300 }, at(box.to), { type: "pause", duration: 300 }, { type: "pointerUp", button: 0 }],
    }],
  });
  await session.command("DELETE", "/actions");
}

/** Every row state the analysing view showed until it went away. */
async function watchRows(session) {
  const seen = new Set();
  for (;;) {
    const rows = await session.execute(`
      const view = document.querySelector('[data-testid="analyzing-view"]');
      return view && [...view.querySelectorAll('[data-state]')].map((row) => row.dataset.state).join(",");`);
    if (!rows) return seen;
    seen.add(rows);
    await sleep(50);
  }
}

const CONTROL = "\uE009";
const ARROW_DOWN = "\uE015";

async function keys(session, ...sequence) {
  const actions = [];
  for (const step of sequence) {
    if (Array.isArray(step)) {
      for (const key of step) actions.push({ type: "keyDown", value: key });
      for (const key of [...step].reverse()) actions.push({ type: "keyUp", value: key });
    } else {
      actions.push({ type: "keyDown", value: step }, { type: "keyUp", value: step }, { type: "pause", duration: 500 });
    }
  }
  await session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
  await session.command("DELETE", "/actions");
}

async function waitForText(session, testId, expected) {
  for (let i = 0; i < 100; i++) {
    if ((await text(session, testId)) === expected) return;
    await sleep(100);
  }
  assert.equal(await text(session, testId), expected, testId);
}

/** Title edit, undo and redo keys, a keyboard drag of the first step, and closing with the confirm. */
async function editManual(session) {
  const title = await text(session, "editor-title");
  await (await session.find('[data-testid="editor-title"]')).click();
  const input = await session.waitFor('[data-testid="editor-title-input"]');
  await session.execute(`document.querySelector('[data-testid="editor-title-input"]').select(); return true;`);
  await input.type("新しいタイトル\uE007");
  await waitForText(session, "editor-title", "新しいタイトル");
  await keys(session, [CONTROL, "z"]);
  await waitForText(session, "editor-title", title);
  await keys(session, [CONTROL, "y"]);
  await waitForText(session, "editor-title", "新しいタイトル");

  const first = await text(session, "step-0-0");
  const second = await text(session, "step-0-1");
  // A busy web view may take the pick-up late and miss the move; the drag is then tried again.
  for (let attempt = 0; attempt < 3 && (await text(session, "step-0-0")) === first; attempt++) {
    await session.execute(`document.querySelector('[data-testid="step-drag-0-0"]').focus(); return true;`);
    await keys(session, " ", ARROW_DOWN, " ");
    await sleep(1000);
  }
  await waitForText(session, "step-0-0", second);
  assert.equal(await text(session, "step-0-1"), first);

  await (await session.find('[data-testid="editor-close-button"]')).click();
  await (await session.waitFor('[data-testid="confirm-ok-button"]')).click();
}

let run;
before(async () => {
  run = await analysisSetUp();
});
after(() => run?.stop());

test("a trimmed recording becomes a manual in the editor", async () => {
  const { app, standin, profile } = run;
  const { session } = app;
  await trimEndTo(session, 50 / 60);
  const end = await text(session, "trim-end-label");
  assert.match(end, /^00:(4[5-9]|5[0-5])$/, `trimmed to ${end}`);

  await (await session.find('[data-testid="analyze-button"]')).click();
  await (await session.waitFor('[data-testid="ai-consent-agree"]')).click();
  await session.waitFor('[data-testid="analyzing-view"]', { timeout: 10000 });
  const rows = await watchRows(session);
  await session.waitFor('[data-testid="editor-page"]', { timeout: 60000 });

  // The rows went forward: audio first, the screenshots later, never the other way round.
  assert.ok(rows.has("completed,completed,completed,active,pending,pending"), [...rows].join(" | "));
  assert.equal(await text(session, "editor-title"), "スタンドインの操作マニュアル");
  await session.waitFor('[data-testid="chapter-title-0"]');
  assert.match(await text(session, "chapter-title-0"), /第1章/);
  // The selected step shows its screenshot, read from the run's working folder.
  await (await session.waitFor('[data-testid="step-0-1"]', { visible: true })).click();
  await session.waitUntil(
    `document.querySelector('img[data-testid="step-image-preview"]')?.src.startsWith("data:image/png") ||
     document.querySelector('img[data-testid="step-image-preview"]')?.src.startsWith("blob:")`,
    { timeout: 20000 },
  );
  assert.deepEqual(await sessions(standin), ["finished"]);

  // One screenshot and nine candidates a step.
  const root = join(profile.root, "media/Quorvalent");
  const [folder] = readdirSync(root).filter((name) => name.startsWith("session_"));
  const shots = readdirSync(join(root, folder, "screenshots")).sort();
  const steps = shots.filter((name) => /^img_\d{4}\.png$/.test(name));
  assert.equal(steps.length, 3, shots.join(" "));
  for (const step of steps) {
    for (let k = 1; k <= 9; k++) assert.ok(shots.includes(step.replace(".png", `_c${k}.png`)), `${step} candidate ${k}`);
  }
  // Steps on different screens got different pictures.
  const picture = (name) => readFileSync(join(root, folder, "screenshots", name));
  assert.notDeepEqual(picture(steps[0]), picture(steps.at(-1)));
  // The audio and the light video went once the review was done.
  assert.deepEqual(leftoverMedia(profile), []);

  // The stand-in saw each request of the road once: no retry was needed.
  const { counts } = await control(standin, "counts");
  assert.equal(counts["/api/ai/transcribe"], 1);
  assert.equal(counts["/api/ai/gemini/upload-session"], 1);
  assert.equal(counts[GENERATE], 2, "the analysis and its review");

  // Back to the main page through the editor's own checks.
  await editManual(session);
  await session.waitFor('[data-testid="analyze-button"]', { timeout: 10000 });
});
