// Nothing a user makes is lost, on the real app against the stand-in: a
// template reset returns to the defaults, not to what was saved; a fresh
// analysis is in the autosave at once and neither the window's close nor
// the editor's close button drops it without asking; and a goal of 150,000
// characters pasted in comes back whole from a save, a reopen from the list,
// an export and an import; and the pictures of an unsaved analysis outlive
// a kill and an emptied temporary folder, as after a restart of the machine,
// and an upgrade from a build that kept them elsewhere, and are all saved;
// and a start with another data folder sweeps none of them.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { analysisSetUp, clickWhenFree, signIn } from "./lib/analysis.mjs";
import { screenshotFolder, writeAutosave } from "./lib/exportDialog.mjs";
import { chooseFromMenu, waitForCards } from "./lib/projectList.mjs";
import { sleep } from "./lib/webdriver.mjs";

const shown = (testId) => `[data-testid="${testId}"]`;
const CONTROL = "\uE009";

const digest = (bytes) => createHash("sha256").update(bytes).digest("hex");

/** Image id to SHA-256 of each picture a project archive holds, step pictures and candidates alike, read with Python's zipfile. */
function archivedPictures(archive) {
  const script = `import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps(sorted([n.rsplit("/", 1)[1][:-4], hashlib.sha256(z.read(n)).hexdigest()] for n in z.namelist() if n.startswith("images/"))))`;
  return Object.fromEntries(JSON.parse(execFileSync("python3", ["-c", script, archive], { encoding: "utf8" })));
}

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

test("after a kill and an emptied temporary folder, or an upgrade from a build that kept them there, Restore brings back every screenshot and candidate and Ctrl+S saves them all", async () => {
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

    // Autosaves of earlier builds, each naming its pictures where that build
    // kept them: after the upgrade Restore shows every one, and Ctrl+S packs
    // every one into the archive, byte for byte.
    const pictures = new Map(imageIds.map((id) => [id, digest(readFileSync(join(state.screenshot_dir, `${id}.png`)))]));
    const earlierRoot = join(profile.tmp, `quorvalent-${process.getuid()}`);
    const earlierBuilds = [
      { name: "a build that kept its media in the temporary folder", root: join(earlierRoot, "Quorvalent"), stays: true },
      { name: "a build whose data folders shared one media folder", root: join(profile.stateHome, "quorvalent/media/Quorvalent"), stays: false },
    ];
    const projectsDir = join(profile.dataDir, "projects");
    const own = state.screenshot_dir;
    for (const earlier of earlierBuilds) {
      process.kill(app.pid(), "SIGKILL");
      await app.close();
      // The pictures only where the earlier build kept them, and its autosave naming them there.
      const folder = join(earlier.root, state.session_id, "screenshots");
      mkdirSync(dirname(folder), { recursive: true, mode: 0o700 });
      chmodSync(earlierRoot, 0o700);
      renameSync(own, folder);
      rmSync(dirname(own), { recursive: true, force: true });
      writeFileSync(join(profile.dataDir, "temp_edit.json"), JSON.stringify({ project_data: manual, app_state: { ...state, screenshot_dir: folder } }));
      const archivesBefore = existsSync(projectsDir) ? readdirSync(projectsDir) : [];

      await restoreAndCheck(`after the upgrade from ${earlier.name}`);
      await app.session.command("POST", "/actions", {
        actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: CONTROL }, { type: "keyDown", value: "s" }, { type: "keyUp", value: "s" }, { type: "keyUp", value: CONTROL }] }],
      });
      await app.session.command("DELETE", "/actions");
      await app.session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("保存しました")`, { timeout: 30000 });
      const saved = readdirSync(projectsDir).filter((name) => name.endsWith(".qvproj") && !archivesBefore.includes(name));
      assert.equal(saved.length, 1, `one new archive: ${saved}`);
      assert.deepEqual(archivedPictures(join(projectsDir, saved[0])), Object.fromEntries([...pictures].sort()), `the archive after the upgrade from ${earlier.name}`);
      assert.equal(existsSync(folder), earlier.stays, `the earlier folder ${earlier.stays ? "is left as it was" : "is moved in whole"}`);
      assert.equal(existsSync(own), true, "the pictures are in the data folder's own media folder now");
    }
  } finally {
    await app.close();
    standin.stop();
  }
});

test("a start with another data folder removes nothing of this one's: its day-old session and project folder stay, and Ctrl+S packs every picture", async () => {
  const { standin } = run;
  const first = makeProfile();
  writeAutosave(first, "Two data folders", [
    { id: "c1", chapter_title: "Chapter 1", chapter_goal: "", steps: [
      { id: "s1", step_title: "Step 1", goal: "", actions: [], notes: [], image_id: "img_0001", image_time: "00:01",
        is_manual: false, candidate_image_ids: ["img_0002"], annotations: [] },
    ] },
  ]);
  const session = dirname(screenshotFolder(first));
  const pictures = Object.fromEntries(["img_0001", "img_0002"].map((id) => [id, digest(readFileSync(join(session, "screenshots", `${id}.png`)))]));
  const twoDaysAgo = new Date(Date.now() - 2 * 86_400_000);
  const ageTree = (folder) => {
    for (const entry of readdirSync(folder, { recursive: true })) utimesSync(join(folder, entry), twoDaysAgo, twoDaysAgo);
    utimesSync(folder, twoDaysAgo, twoDaysAgo);
  };
  ageTree(session);
  let app = await launchApp({ profile: first, locale: "ja_JP.UTF-8", env: { VELMAREN_API_URL: standin.url } });
  let other = null;
  try {
    await signIn(app, standin);
    await clickWhenFree(app.session, shown("recovery-restore-button"));
    await app.session.waitFor(shown("editor-page"), { timeout: 20000 });
    // A project opened meanwhile, its pictures unpacked a day ago.
    const project = join(first.mediaRoot, "project_p1", "screenshots");
    mkdirSync(project, { recursive: true });
    writeFileSync(join(project, "img_0001.png"), readFileSync(join(session, "screenshots", "img_0001.png")));
    ageTree(dirname(project));

    // The same user with a second data folder: its own day-old leftover
    // goes, and an earlier build's shared folder is no one's to sweep.
    const second = makeProfile({ sameUserAs: first });
    const leftover = join(second.mediaRoot, "session_1600000000000", "screenshots");
    const shared = join(first.stateHome, "quorvalent/media/Quorvalent/session_1500000000000/screenshots");
    for (const folder of [leftover, shared]) {
      mkdirSync(folder, { recursive: true });
      writeFileSync(join(folder, "img_0001.png"), "old");
      ageTree(dirname(folder));
    }
    other = await launchApp({ profile: second, locale: "ja_JP.UTF-8", env: { VELMAREN_API_URL: standin.url } });
    // Signed in or not (the keyring is the user's, shared by both): the page is up, so the start's sweep is done.
    await other.session.waitFor('#login-email, [data-testid="header-account-menu"]', { timeout: 30000 });
    await other.close();
    other = null;
    assert.equal(existsSync(dirname(leftover)), false, "the second data folder's own leftover was swept");
    assert.equal(existsSync(shared), true);
    assert.deepEqual(readdirSync(join(session, "screenshots")).sort(), ["img_0001.png", "img_0002.png"]);
    assert.equal(existsSync(join(project, "img_0001.png")), true, "the open project's folder stays");

    await app.session.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: CONTROL }, { type: "keyDown", value: "s" }, { type: "keyUp", value: "s" }, { type: "keyUp", value: CONTROL }] }],
    });
    await app.session.command("DELETE", "/actions");
    await app.session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("保存しました")`, { timeout: 30000 });
    const projectsDir = join(first.dataDir, "projects");
    const [archive] = readdirSync(projectsDir).filter((name) => name.endsWith(".qvproj"));
    assert.deepEqual(archivedPictures(join(projectsDir, archive)), pictures);
  } finally {
    await other?.close();
    await app.close();
  }
});
