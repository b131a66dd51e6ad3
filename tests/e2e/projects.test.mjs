// The project library on the real app: an autosaved manual is restored and
// saved as a project (naming the step whose picture had gone), listed first, found again after a restart with its
// screenshots and annotations, exported, imported as a second project,
// searched and deleted; and an edit survives a killed app through the
// autosave, a restored manual stays there until it is saved, and
// discarding the offer removes the file; an autosave of millions of
// characters is offered and restored whole;
// an autosave no page could take (nested too deeply, or cut off) is kept
// aside and never written over, and the start goes on with
// a notice.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { retitleManual } from "./lib/editor.mjs";
import { chooseFromMenu, waitForCards } from "./lib/projectList.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";
import { ENTER, sleep } from "./lib/webdriver.mjs";

const SESSION = "session_1738314307000";
const shown = (testId) => `[data-testid="${testId}"]`;

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

function launch(profile) {
  return launchApp({
    profile,
    locale: "en_US.UTF-8",
    env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") },
  });
}

async function ok(app, cmd, args = {}) {
  const reply = await app.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
  return reply.value;
}

/** Two screenshots of a tiny recording in a media session, as an analysis leaves them; resolves with their folder. */
async function makeScreenshots(app, profile) {
  const video = join(profile.root, "clip.mp4");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=5", "-pix_fmt", "yuv420p", video]);
  const paths = await ok(app, "extract_screenshots", {
    videoPath: video,
    sessionId: SESSION,
    timestamps: [0.2, 1.2],
    imageIds: ["img_0001", "img_0002"],
  });
  return paths[0].slice(0, paths[0].lastIndexOf("/"));
}

const savedStep = (id, imageId, extra = {}) => ({
  id,
  step_title: `Step ${id}`,
  goal: "",
  actions: ["Click"],
  notes: [],
  image_id: imageId,
  image_time: "00:01",
  is_manual: false,
  candidate_image_ids: [],
  annotations: [],
  ...extra,
});

/** A project document of one chapter with two steps, the first annotated and cropped. */
function projectDocument(title) {
  return {
      metadata: { app_version: "1.0.0", processed_at: "2025-01-31T09:05:07.123Z", video_info: { filename: "clip.mp4", duration_sec: 2, resolution: "160x120", trim_start_sec: 0, trim_end_sec: 2 } },
      meta: { title },
      chapters: [
        {
          id: "c1",
          chapter_title: "Getting started",
          chapter_goal: "",
          steps: [
            savedStep("s1", "img_0001", {
              annotations: [{ id: "a1", type: "rect", x: 10, y: 10, width: 40, height: 20, color: "#FF0000" }],
              crop_rect: { x: 0.25, y: 0, width: 0.5, height: 1 },
            }),
            savedStep("s2", "img_0002"),
          ],
        },
      ],
  };
}

/** The autosave of a manual that was never saved, as the page writes it. */
function autosaveOf(title, screenshotDir, projectId = null) {
  return JSON.stringify({
    project_data: projectDocument(title),
    app_state: {
      current_project_id: projectId,
      session_id: SESSION,
      screenshot_dir: screenshotDir,
      video_filename: "clip.mp4",
      duration_sec: 2,
      resolution: "160x120",
      trim_start_sec: 0,
      trim_end_sec: 2,
    },
  });
}

/** The members of one entry of a ZIP archive, read with Python's zipfile. */
function zipEntry(archive, name) {
  return execFileSync("python3", ["-c", "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())", archive, name], { encoding: "utf8" });
}
function zipNames(archive) {
  return execFileSync("python3", ["-c", "import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))", archive], { encoding: "utf8" }).trim().split("\n");
}

/** An element's text as the page holds it (the driver's own text leaves out what it takes as hidden). */
const textOf = (session, testId) =>
  session.execute(`return document.querySelector('[data-testid="' + arguments[0] + '"]').textContent;`, testId);

async function closeEditor(session) {
  await (await session.find(shown("editor-close-button"))).click();
  await session.waitFor(shown("main-page"), { timeout: 20000 });
}

/** Types into the search field as a user would, after emptying it (the driver's clear() goes unseen by the page). */
async function search(session, text) {
  await session.execute(
    `const input = document.querySelector('[data-testid="project-search-input"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
     input.dispatchEvent(new Event("input", { bubbles: true }));
     return true;`,
  );
  if (text) await (await session.find(shown("project-search-input"))).type(text);
}

test("a restored manual is saved, listed first, reopened after a restart, exported, imported, searched and deleted", async () => {
  const profile = makeProfile();
  const projectsDir = join(profile.dataDir, "projects");
  let app = await launch(profile);
  try {
    await signIn(app.session, standin, "projects@example.com");
    const folder = await makeScreenshots(app, profile);
    // An older project, saved earlier, listed below the new one.
    await ok(app, "save_project", { projectId: "older-1", projectJson: JSON.stringify(projectDocument("Older walkthrough")), metaJson: "{}", imageEntries: [] });
    await ok(app, "save_project_index", {
      indexJson: JSON.stringify({ projects: [{ id: "older-1", title: "Older walkthrough", video_filename: "old.mp4", chapter_count: 1, step_count: 2, created_at: "2020-01-01T00:00:00.000Z", updated_at: "2020-01-01T00:00:00.000Z" }] }),
    });
    await ok(app, "save_autosave", { autosaveJson: autosaveOf("Expense report", folder) });

    // The offer is read at page start.
    await app.session.reload();
    await (await app.session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 20000 })).click();
    await app.session.waitFor(shown("editor-page"));
    await retitleManual(app.session, "Expense report v2");
    // The second step's picture went missing meanwhile: the save goes on and names that step.
    rmSync(join(folder, "img_0002.png"));
    await (await app.session.find(shown("save-button"))).click();
    await app.session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("Saved")`);
    assert.match(await textOf(app.session, "saved-without-images-notice"), /1-2 "Step s2"/);
    assert.equal(await ok(app, "load_autosave"), null, "a good save removes the autosave");
    await closeEditor(app.session);

    const [newId, olderId] = await waitForCards(app.session, 2);
    assert.equal(olderId, "older-1");
    assert.match(await textOf(app.session, `project-card-${newId}`), /^Expense report v2clip\.mp41 ch\. \/ 2 steps/);

    // What the page packed: the image that was there and the annotated, cropped step.
    const archive = join(projectsDir, `${newId}.qvproj`);
    assert.deepEqual(zipNames(archive).sort(), ["images/main/img_0001.png", "meta.json", "project.json"]);
    const stored = JSON.parse(zipEntry(archive, "project.json"));
    assert.equal(stored.meta.title, "Expense report v2");
    assert.deepEqual(stored.chapters[0].steps[0].crop_rect, { x: 0.25, y: 0, width: 0.5, height: 1 });
    assert.equal(stored.chapters[0].steps[0].annotations.length, 1);
    assert.equal("crop_rect" in stored.chapters[0].steps[1], false);

    await app.close();
    app = await launch(profile);
    await signIn(app.session, standin, "projects@example.com");
    assert.deepEqual(await waitForCards(app.session, 2), [newId, "older-1"]);

    // Opened again: the images are unpacked into the project's own session.
    await (await app.session.find(shown(`project-card-${newId}`))).click();
    await app.session.waitUntil(`document.querySelector('[data-testid="editor-title"]')?.textContent === "Expense report v2"`);
    assert.deepEqual(await ok(app, "list_screenshots", { sessionId: `project_${newId}` }), ["img_0001"]);
    await closeEditor(app.session);

    // Exported to a chosen file, byte for byte, then imported as a second project.
    const exported = join(profile.root, "Expense report v2.qvproj");
    scriptDialogs(profile, [exported]);
    await waitForCards(app.session, 2);
    await chooseFromMenu(app.session, newId, "export");
    await app.session.waitUntil(`!document.querySelector('[data-testid="import-project-button"]').disabled`);
    for (let i = 0; i < 50 && !existsSync(exported); i++) await sleep(100);
    assert.deepEqual(readFileSync(exported), readFileSync(archive));

    scriptDialogs(profile, [exported]);
    await app.session.waitUntil(`!document.querySelector('[data-testid="import-project-button"]').disabled`);
    await app.session.execute(`document.querySelector('[data-testid="import-project-button"]').click(); return true;`);
    const [importedId, ...rest] = await waitForCards(app.session, 3);
    assert.deepEqual(rest, [newId, "older-1"]);
    assert.notEqual(importedId, newId);
    assert.match(await textOf(app.session, `project-card-${importedId}`), /^Expense report v2/);

    await search(app.session, "  EXPENSE ");
    await waitForCards(app.session, 2);
    await search(app.session, "old.mp4");
    assert.deepEqual(await waitForCards(app.session, 1), ["older-1"]);
    await search(app.session, "");
    await waitForCards(app.session, 3);

    await chooseFromMenu(app.session, importedId, "delete");
    await (await app.session.waitFor(shown("confirm-ok-button"), { visible: true })).click();
    assert.deepEqual(await waitForCards(app.session, 2), [newId, "older-1"]);
    assert.equal(existsSync(join(projectsDir, `${importedId}.qvproj`)), false);
    assert.equal(await textOf(app.session, "project-count"), "2 items");
  } finally {
    await app.close();
  }
});

test("an autosaved edit survives a killed app and stays in the autosave until saved; discarding the offer removes the file", async () => {
  const profile = makeProfile();
  let app = await launch(profile);
  try {
    await signIn(app.session, standin, "recovery@example.com");
    const folder = await makeScreenshots(app, profile);
    await ok(app, "save_autosave", { autosaveJson: autosaveOf("Draft", folder) });
    await app.session.reload();
    await (await app.session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 20000 })).click();
    await retitleManual(app.session, "Draft with an edit");

    // The next pass comes within 30 s and writes the edit.
    const deadline = Date.now() + 45000;
    let text = null;
    while (Date.now() < deadline) {
      text = await ok(app, "load_autosave");
      if (text?.includes("Draft with an edit")) break;
      await sleep(500);
    }
    assert.match(text ?? "", /Draft with an edit/);

    process.kill(app.pid(), "SIGKILL");
    await app.close();
    app = await launch(profile);
    await signIn(app.session, standin, "recovery@example.com");
    // The offer opens on Restore: Enter, the first key a user may press, brings the work back.
    await app.session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 20000 });
    await app.session.waitUntil(`document.activeElement?.dataset.testid === "recovery-restore-button"`);
    await app.session.press(ENTER);
    await app.session.waitUntil(`document.querySelector('[data-testid="editor-title"]')?.textContent === "Draft with an edit"`);
    // Restored, the manual is in no project yet: it stays in the autosave, and leaving it asks first.
    assert.match((await ok(app, "load_autosave")) ?? "", /Draft with an edit/);
    await (await app.session.find(shown("editor-close-button"))).click();
    await (await app.session.waitFor(shown("confirm-ok-button"), { visible: true })).click();
    await app.session.waitFor(shown("main-page"), { timeout: 20000 });

    await ok(app, "save_autosave", { autosaveJson: text });
    await app.session.reload();
    await (await app.session.waitFor(shown("recovery-discard-button"), { visible: true, timeout: 20000 })).click();
    await app.session.waitUntil(`!document.querySelector('[data-testid="recovery-dialog"]')`);
    assert.equal(await ok(app, "load_autosave"), null);
    assert.equal(await app.session.execute(`return !!document.querySelector('[data-testid="main-page"]');`), true);
  } finally {
    await app.close();
  }
});

test("an autosave of a 2,000,000-character title, a 150,000-character goal and 300 steps is offered and restored whole", async () => {
  const profile = makeProfile();
  mkdirSync(profile.dataDir, { recursive: true });
  const title = "長いタイトル with ASCII 😀 ".repeat(100_000).slice(0, 2_000_000);
  const goal = "操作の目的を説明する長い文章, ".repeat(10_000).slice(0, 150_000);
  const steps = Array.from({ length: 300 }, (_, s) => savedStep(`s${s}`, `img_${s}`, s === 7 ? { goal } : {}));
  const document = JSON.parse(autosaveOf("", null));
  document.project_data.meta.title = title;
  document.project_data.metadata.processed_at = "2025-01-31T09:05:07.123Z";
  document.project_data.chapters = [{ id: "c1", chapter_title: "Chapter", chapter_goal: "", steps }];
  writeFileSync(join(profile.dataDir, "temp_edit.json"), JSON.stringify(document));
  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "large@example.com");
    await app.session.waitFor(shown("main-page"), { visible: true, timeout: 20000 });
    const dialog = await app.session.waitFor(shown("recovery-dialog"), { visible: true, timeout: 20000 });
    assert.match(await dialog.text(), /Last saved: \S/);
    await (await app.session.find(shown("recovery-restore-button"))).click();
    await app.session.waitFor(shown("editor-page"), { timeout: 60000 });
    // The restored manual is in no project: the page writes it back to the autosave as it now holds it.
    // The file is read from the disk, so a busy page is not asked for megabytes each time.
    const written = JSON.stringify(document);
    const file = join(profile.dataDir, "temp_edit.json");
    const deadline = Date.now() + 120000;
    let restored = null;
    while (Date.now() < deadline && !restored) {
      await sleep(1000);
      const text = existsSync(file) ? readFileSync(file, "utf8") : written;
      if (text !== written) restored = JSON.parse(text);
    }
    assert.equal(restored?.project_data.meta.title, title, "the title, every character");
    const back = restored.project_data.chapters[0].steps;
    assert.equal(back.length, steps.length);
    assert.deepEqual(back.map((step) => step.id), steps.map((step) => step.id), "every step, in order");
    assert.equal(back[7].goal, goal, "the long goal, every character");
  } finally {
    await app.close();
  }
});

const levels = 15_000_000;
const cutOff = autosaveOf("Unsaved draft", null);
const UNOFFERABLE_AUTOSAVES = [
  ["nested too deeply for any page", () => "[".repeat(levels) + "]".repeat(levels)],
  ["cut off", () => cutOff.slice(0, Math.floor(cutOff.length * 0.6))],
  ["of another shape", () => JSON.stringify({ project_data: [1, 2], app_state: "x" })],
];

for (const [what, make] of UNOFFERABLE_AUTOSAVES) {
  test(`an autosave ${what} is kept aside and never written over; the main page comes with a notice`, async () => {
    const profile = makeProfile();
    mkdirSync(profile.dataDir, { recursive: true });
    const hostile = make();
    writeFileSync(join(profile.dataDir, "temp_edit.json"), hostile);
    const app = await launch(profile);
    try {
      await signIn(app.session, standin, "hostile@example.com");
      await app.session.waitFor(shown("main-page"), { visible: true, timeout: 20000 });
      const notice = await app.session.waitFor(shown("autosave-set-aside-notice"), { visible: true, timeout: 20000 });
      assert.match(await notice.text(), /temp_edit\.json\.bak/);
      assert.equal(await app.session.execute(`return !!document.querySelector('[data-testid="recovery-dialog"]');`), false);
      assert.equal(existsSync(join(profile.dataDir, "temp_edit.json")), false);
      assert.equal(await ok(app, "load_autosave"), null);
      await ok(app, "save_autosave", { autosaveJson: autosaveOf("Next draft", null) });
      const kept = readFileSync(join(profile.dataDir, "temp_edit.json.bak"), "utf8");
      assert.ok(kept.length === hostile.length && kept === hostile, "kept whole, never deleted or written over");
    } finally {
      await app.close();
    }
  });
}
