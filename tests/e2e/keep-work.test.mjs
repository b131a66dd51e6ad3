// Nothing a user makes is lost, on the real app against the stand-in: a
// template reset returns to the defaults, not to what was saved; a fresh
// analysis is in the autosave at once and neither the window's close nor
// the editor's close button drops it without asking; and a goal of 150,000
// characters pasted in comes back whole from a save, a reopen from the list,
// an export and an import; and the pictures of an unsaved analysis outlive
// a kill and an emptied temporary folder, as after a restart of the machine.

import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, scriptDialogs } from "./lib/app.mjs";
import { analysisSetUp, clickWhenFree, signIn } from "./lib/analysis.mjs";
import { chooseFromMenu, waitForCards } from "./lib/projectList.mjs";
import { sleep } from "./lib/webdriver.mjs";

const shown = (testId) => `[data-testid="${testId}"]`;
const CONTROL = "\uE009";

let run;
before(async () => {
  run = await analysisSetUp();
});
after(() => run?.stop());

const storedTemplate = () => JSON.parse(readFileSync(join(run.profile.dataDir, "settings.json"), "utf8")).app_settings.template;

/** Sets a number box as typing and leaving it would. */
async function setNumber(session, testId, value) {
  await session.execute(
    `const input = document.querySelector('[data-testid="' + arguments[0] + '"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[1]);
     input.dispatchEvent(new Event("input", { bubbles: true }));
     input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
     return true;`,
    testId,
    String(value),
  );
}

const valueOf = (session, testId) =>
  session.execute(`return document.querySelector('[data-testid="' + arguments[0] + '"]')?.value ?? null;`, testId);

async function openTemplateEditor(session) {
  await clickWhenFree(session, shown("header-settings-menu"));
  await clickWhenFree(session, shown("header-open-template-editor"));
  await clickWhenFree(session, shown("target-document"));
  await session.waitFor(shown("card-body-size"), { visible: true });
}

test("Reset to defaults puts a saved font size back to its default, stored only on Save", async () => {
  const { session } = run.app;
  await openTemplateEditor(session);
  await setNumber(session, "card-body-size", 14);
  await clickWhenFree(session, shown("editor-save"));
  await session.waitUntil(`!document.querySelector('[data-testid="template-editor"]')`);
  assert.equal(storedTemplate().docx.bodyFontSize, 14);

  await openTemplateEditor(session);
  assert.equal(await valueOf(session, "card-body-size"), "14");
  await clickWhenFree(session, shown("editor-reset"));
  assert.match(await (await session.waitFor(shown("confirm-dialog"), { visible: true })).text(), /すべての設定を初期状態に戻しますか？/);
  await clickWhenFree(session, shown("confirm-ok-button"));
  await session.waitUntil(`document.querySelector('[data-testid="card-body-size"]')?.value === "11"`);
  assert.equal(storedTemplate().docx.bodyFontSize, 14, "nothing is stored before Save");
  await clickWhenFree(session, shown("editor-save"));
  await session.waitUntil(`!document.querySelector('[data-testid="template-editor"]')`);
  assert.equal(storedTemplate().docx.bodyFontSize, 11);
});

test("a fresh analysis is in the autosave at once, and closing the window or the editor asks first", async () => {
  const { app } = run;
  const { session } = app;
  await clickWhenFree(session, shown("analyze-button"));
  await session.waitUntil(`document.querySelector('[data-testid="ai-consent-agree"], [data-testid="analyzing-view"]')`, { timeout: 30000 });
  const agree = await session.findAll(shown("ai-consent-agree"));
  if (agree.length) await agree[0].click();
  await session.waitFor(shown("editor-page"), { timeout: 120000 });
  const title = await session.execute(`return document.querySelector('[data-testid="editor-title"]').textContent;`);

  let autosave = null;
  for (let i = 0; i < 200 && !autosave; i++) {
    const reply = await app.invoke("load_autosave");
    assert.equal(reply.ok, true, JSON.stringify(reply));
    autosave = reply.value;
    if (!autosave) await sleep(100);
  }
  assert.equal(JSON.parse(autosave ?? "{}").project_data?.meta.title, title, "the manual is in the autosave");

  await app.requestClose();
  assert.match(await (await session.waitFor(shown("confirm-dialog"), { visible: true })).text(), /未保存の変更があります。保存せずに閉じますか？/);
  await clickWhenFree(session, shown("confirm-cancel-button"));
  await session.waitUntil(`!document.querySelector('[data-testid="confirm-dialog"]')`);
  assert.ok(app.pid(), "the window stays open");

  await clickWhenFree(session, shown("editor-close-button"));
  assert.match(await (await session.waitFor(shown("confirm-dialog"), { visible: true })).text(), /保存せずに戻る/);
  await clickWhenFree(session, shown("confirm-cancel-button"));
  await session.waitUntil(`!document.querySelector('[data-testid="confirm-dialog"]')`);
  assert.equal((await session.findAll(shown("editor-page"))).length, 1, "the manual is still open");
});

/** The first step's goal, once the step is selected, compared with the text in the page. */
async function firstGoalIs(session, expected) {
  await clickWhenFree(session, shown("step-0-0"));
  await session.waitFor(shown("step-goal-input"), { visible: true });
  return session.execute(`return document.querySelector('[data-testid="step-goal-input"]').value === arguments[0];`, expected);
}

async function openCard(session, id) {
  await clickWhenFree(session, shown(`project-card-${id}`));
  await session.waitFor(shown("editor-page"), { timeout: 20000 });
}

async function closeSavedEditor(session) {
  await clickWhenFree(session, shown("editor-close-button"));
  await session.waitFor(shown("main-page"), { timeout: 20000 });
}

test("a goal of 150,000 characters pasted in survives Ctrl+S, a reopen from the list, an export and an import", async () => {
  const { app, profile } = run;
  const { session } = app;
  const goal = "操作の目的を説明する長い文章 with some ASCII, ".repeat(4000).slice(0, 150_000);

  await clickWhenFree(session, shown("step-0-0"));
  await session.execute(
    `const input = document.querySelector('[data-testid="step-goal-input"]');
     input.focus();
     input.select();
     return document.execCommand("insertText", false, arguments[0]);`,
    goal,
  );
  await session.waitUntil(`document.querySelector('[data-testid="step-goal-input"]').value.length === ${goal.length}`);

  await session.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: CONTROL }, { type: "keyDown", value: "s" }, { type: "keyUp", value: "s" }, { type: "keyUp", value: CONTROL }] }],
  });
  await session.command("DELETE", "/actions");
  await session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("保存しました")`, { timeout: 30000 });
  await closeSavedEditor(session);

  const [savedId] = await waitForCards(session, 1);
  await openCard(session, savedId);
  assert.equal(await firstGoalIs(session, goal), true, "the goal after a reopen");
  await closeSavedEditor(session);

  const exported = join(profile.root, "long goal.qvproj");
  scriptDialogs(profile, [exported]);
  await chooseFromMenu(session, savedId, "export");
  for (let i = 0; i < 100 && !existsSync(exported); i++) await sleep(100);
  assert.ok(existsSync(exported), "the export was written");

  scriptDialogs(profile, [exported]);
  await session.waitUntil(`!document.querySelector('[data-testid="import-project-button"]').disabled`);
  await clickWhenFree(session, shown("import-project-button"));
  const [importedId] = await waitForCards(session, 2);
  assert.notEqual(importedId, savedId);
  await openCard(session, importedId);
  assert.equal(await firstGoalIs(session, goal), true, "the goal after an import");
  await closeSavedEditor(session);
});

test("after a kill and an emptied temporary folder, or an upgrade from a build that kept them there, Restore brings back every screenshot and candidate", async () => {
  // The media root as a user has it: no test override.
  const env = { QV_MEDIA_TEMP_DIR: "" };
  const first = await analysisSetUp({ env });
  const { standin, profile } = first;
  let app = first.app;
  try {
    await clickWhenFree(app.session, shown("analyze-button"));
    await app.session.waitUntil(`document.querySelector('[data-testid="ai-consent-agree"], [data-testid="analyzing-view"]')`, { timeout: 30000 });
    const agree = await app.session.findAll(shown("ai-consent-agree"));
    if (agree.length) await agree[0].click();
    await app.session.waitFor(shown("editor-page"), { timeout: 120000 });
    let autosave = null;
    for (let i = 0; i < 200 && !autosave; i++) {
      autosave = (await app.invoke("load_autosave")).value;
      if (!autosave) await sleep(100);
    }
    const { project_data: manual, app_state: state } = JSON.parse(autosave ?? "{}");
    const steps = (manual?.chapters ?? []).flatMap((chapter) => chapter.steps);
    const imageIds = steps.flatMap((step) => [step.image_id, ...(step.candidate_image_ids ?? [])]).filter(Boolean);
    assert.ok(steps.length > 0 && imageIds.length > steps.length, `a manual with candidates: ${imageIds.length} pictures`);

    process.kill(app.pid(), "SIGKILL");
    await app.close();
    // What a restart does to the temporary folder (emptied at boot, or in memory).
    for (const entry of readdirSync(profile.tmp)) rmSync(join(profile.tmp, entry), { recursive: true, force: true });

    const restoreAndCheck = async (when) => {
      app = await launchApp({ profile, locale: "ja_JP.UTF-8", env: { VELMAREN_API_URL: standin.url, ...env } });
      await signIn(app, standin);
      await clickWhenFree(app.session, shown("recovery-restore-button"));
      await app.session.waitFor(shown("editor-page"), { timeout: 20000 });
      const headers = await app.invoke("read_screenshot_headers", { sessionId: state.session_id, imageIds });
      assert.equal(headers.ok, true, JSON.stringify(headers));
      const missing = imageIds.filter((id) => !(headers.value[id]?.width > 0));
      assert.deepEqual(missing, [], `pictures gone ${when}: ${JSON.stringify(headers.value)}`);
    };
    await restoreAndCheck("after the restart");
    assert.ok(state.screenshot_dir.startsWith(profile.stateHome), `the pictures live in the state folder: ${state.screenshot_dir}`);

    // An autosave of a build that kept its media in the temporary folder:
    // after the upgrade its pictures are still found.
    process.kill(app.pid(), "SIGKILL");
    await app.close();
    const earlierRoot = join(profile.tmp, `quorvalent-${process.getuid()}`);
    const earlierSession = join(earlierRoot, "Quorvalent", state.session_id);
    mkdirSync(join(earlierRoot, "Quorvalent"), { recursive: true, mode: 0o700 });
    chmodSync(earlierRoot, 0o700);
    renameSync(dirname(state.screenshot_dir), earlierSession);
    await restoreAndCheck("after the upgrade");
    assert.ok(existsSync(join(earlierSession, "screenshots")), "the earlier folder is left as it was");
  } finally {
    await app.close();
    standin.stop();
  }
});
