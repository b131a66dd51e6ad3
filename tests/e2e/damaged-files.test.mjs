// The app's own files damaged, names at the length limit and a killed app,
// on the real app: a project list that is cut off or of the wrong shape is
// kept aside and every saved project is listed again, and the next save
// goes through; an export named with 82 Japanese characters is written; and what a killed
// save leaves in the data folder is gone at the next start; a saved
// project without chapters says why it cannot be opened, and the projects
// beside it still open.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { retitleManual } from "./lib/editor.mjs";
import { waitForCards } from "./lib/projectList.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";

const SESSION = "session_1738314307000";
const CONTROL = "\uE009";
const shown = (testId) => `[data-testid="${testId}"]`;

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

function launch(profile, env = {}) {
  return launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, ...env } });
}

async function ok(app, cmd, args = {}) {
  const reply = await app.invoke(cmd, args);
  assert.equal(reply.ok, true, `${cmd}: ${JSON.stringify(reply)}`);
  return reply.value;
}

function projectDocument(title, processedAt = "2025-01-31T09:05:07.123Z") {
  return {
    metadata: { app_version: "1.0.0", processed_at: processedAt, video_info: { filename: "clip.mp4", duration_sec: 2, resolution: "160x120", trim_start_sec: 0, trim_end_sec: 2 } },
    meta: { title },
    chapters: [{ id: "c1", chapter_title: "Chapter", chapter_goal: "", steps: [
      { id: "s1", step_title: "Step", goal: "", actions: ["Click"], notes: [], image_id: "", image_time: "00:01", is_manual: false, candidate_image_ids: [], annotations: [] },
    ] }],
  };
}

/**
 * Saves projects ([id, title, saved at, document]) through the host, in a run
 * of their own: a list already shown (the keyring's sign-in outlives a test)
 * never hears of an archive written behind its back.
 */
async function saveProjects(profile, projects) {
  const app = await launch(profile);
  try {
    for (const [id, title, time, document = projectDocument(title, time)] of projects) {
      await ok(app, "save_project", { projectId: id, projectJson: JSON.stringify(document), metaJson: "{}", imageEntries: [] });
    }
  } finally {
    await app.close();
  }
}

async function pressControl(session, key) {
  await session.command("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: [
      { type: "keyDown", value: CONTROL }, { type: "keyDown", value: key }, { type: "keyUp", value: key }, { type: "keyUp", value: CONTROL },
    ] }],
  });
  await session.command("DELETE", "/actions");
}

const PROJECTS = [
  ["0a1b-1", "Onboarding", "2025-01-01T10:00:00.000Z"],
  ["0a1b-2", "経費精算の手順", "2025-01-01T12:00:00.000Z"],
  ["0a1b-3", "Shipping labels", "2025-01-01T11:00:00.000Z"],
];

const DAMAGED_INDEXES = [
  ["cut off mid-text", `{"projects":[{"id":"0a1b-1","title":"Onboar`],
  ["of the wrong shape", JSON.stringify({ projects: { "0a1b-1": { title: "Onboarding" } } })],
];

for (const [what, damaged] of DAMAGED_INDEXES) {
  test(`a project list ${what} is kept aside, all three saved projects are listed again, and Ctrl+S saves`, async () => {
    const profile = makeProfile();
    await saveProjects(profile, PROJECTS);
    const indexFile = join(profile.dataDir, "projects.json");
    writeFileSync(indexFile, damaged);

    const app = await launch(profile);
    try {
      await signIn(app.session, standin, "index@example.com");
      // Newest change first, as the archives themselves date them.
      assert.deepEqual(await waitForCards(app.session, 3), ["0a1b-2", "0a1b-3", "0a1b-1"]);
      const notice = await app.session.waitFor(shown("index-set-aside-notice"), { visible: true, timeout: 20000 });
      assert.match(await notice.text(), /projects\.json\.bak/);
      assert.equal(readFileSync(join(profile.dataDir, "projects.json.bak"), "utf8"), damaged, "kept as it was");

      await (await app.session.find(shown("project-card-0a1b-1"))).click();
      await app.session.waitUntil(`document.querySelector('[data-testid="editor-title"]')?.textContent === "Onboarding"`);
      await retitleManual(app.session, "Onboarding, revised");
      await pressControl(app.session, "s");
      await app.session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("Saved")`, { timeout: 20000 });
      await (await app.session.find(shown("editor-close-button"))).click();
      await app.session.waitFor(shown("main-page"), { timeout: 20000 });
      const listed = await waitForCards(app.session, 3);
      assert.equal(listed[0], "0a1b-1", "the saved project is now the newest");
      const index = JSON.parse(readFileSync(indexFile, "utf8"));
      assert.deepEqual(index.projects.map((e) => e.id).sort(), ["0a1b-1", "0a1b-2", "0a1b-3"]);
      assert.equal(index.projects.find((e) => e.id === "0a1b-1").title, "Onboarding, revised");
      assert.equal(readFileSync(join(profile.dataDir, "projects.json.bak"), "utf8"), damaged, "still there after the save");
    } finally {
      await app.close();
    }
  });
}

test("a saved project without chapters says so in the window's language beside the list, and the others still open", async () => {
  const profile = makeProfile();
  const { chapters, ...withoutChapters } = projectDocument("No chapters", "2025-01-31T10:00:00.000Z");
  await saveProjects(profile, [["0a1b-9", "No chapters", null, withoutChapters], ...PROJECTS]);
  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "chapterless@example.com");
    await waitForCards(app.session, 4, app);
    await (await app.session.find(shown("project-card-0a1b-9"))).click();
    const error = await app.session.waitFor(shown("project-action-error-text"), { visible: true, timeout: 20000 });
    assert.equal(await error.text(), "Error: The project data holds no chapters, so it cannot be opened.");
    assert.equal(await app.session.execute(`return !!document.querySelector('[data-testid="editor-title"]');`), false);
    assert.deepEqual((await waitForCards(app.session, 4)).sort(), ["0a1b-1", "0a1b-2", "0a1b-3", "0a1b-9"], "every project stays listed");

    await (await app.session.find(shown("project-card-0a1b-3"))).click();
    await app.session.waitUntil(`document.querySelector('[data-testid="editor-title"]')?.textContent === "Shipping labels"`, { timeout: 20000 });
  } finally {
    await app.close();
  }
});

test("a manual titled with 82 Japanese characters is exported under that name, 250 bytes long", async () => {
  const profile = makeProfile();
  const tmp = join(profile.root, "tmp");
  const screenshots = join(profile.mediaRoot, SESSION, "screenshots");
  mkdirSync(screenshots, { recursive: true, mode: 0o700 });
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=teal:size=320x180", "-frames:v", "1", join(screenshots, "img_0001.png")]);
  const title = "操作手順書".repeat(17).slice(0, 82);
  const document = projectDocument(title);
  document.chapters[0].steps[0].image_id = "img_0001";
  mkdirSync(profile.dataDir, { recursive: true });
  writeFileSync(join(profile.dataDir, "temp_edit.json"), JSON.stringify({
    project_data: document,
    app_state: { current_project_id: null, session_id: SESSION, screenshot_dir: screenshots, video_filename: "clip.mp4", duration_sec: 2, resolution: "160x120", trim_start_sec: 0, trim_end_sec: 2 },
  }));
  const target = join(profile.root, `${title}.pdf`);
  assert.equal(Buffer.byteLength(`${title}.pdf`), 250);
  const app = await launch(profile, { TMPDIR: tmp });
  try {
    const { session } = app;
    await signIn(session, standin, "longname@example.com");
    await (await session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 20000 })).click();
    await session.waitFor(shown("editor-page"), { timeout: 20000 });
    scriptDialogs(profile, [target]);
    await session.execute(`document.querySelector('[data-testid="export-button"]').click(); return true;`);
    await session.waitFor("[data-testid=export-dialog]", { visible: true });
    await session.execute(`document.querySelector('[data-testid="export-format-pdf"]').click(); return true;`);
    await session.execute(`document.querySelector('[data-testid="export-generate-button"]').click(); return true;`);
    const result = await session.waitUntil(
      `(() => { const s = document.querySelector("[data-testid=export-dialog]")?.dataset.status;
         return s && s !== "generating" ? { status: s, message: document.querySelector("[data-testid=export-error]")?.textContent ?? "" } : null; })()`,
      { timeout: 120000 },
    );
    assert.equal(result.status, "completed", result.message);
    assert.ok(statSync(target).size > 1000);
    assert.match(execFileSync("pdfinfo", [target], { encoding: "utf8" }), /^Pages:\s+\d+/m);
    assert.deepEqual(readdirSync(profile.root).filter((name) => name.startsWith(".")), [], "no temporary file beside it");
  } finally {
    await app.close();
  }
});

test("what a save killed mid-write leaves in the data folder is gone at the next start", async () => {
  const profile = makeProfile();
  await saveProjects(profile, [["0a1b-1", "Kept"]]);
  // As killed saves of this build and of earlier ones leave them.
  const projectsDir = join(profile.dataDir, "projects");
  const leftovers = [
    join(projectsDir, "0a1b-1.qvproj.tmp"),
    join(projectsDir, ".qv-Ab12Cd.tmp"),
    join(profile.dataDir, "temp_edit.json.tmp"),
    join(profile.dataDir, "projects.json.tmp"),
    join(profile.dataDir, ".qv-Zz99yy.tmp"),
  ];
  writeFileSync(leftovers[0], Buffer.alloc(8 << 20, 7));
  for (const file of leftovers.slice(1)) writeFileSync(file, "half written");

  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "leftovers@example.com");
    assert.deepEqual(await waitForCards(app.session, 1), ["0a1b-1"]);
    for (const file of leftovers) assert.equal(existsSync(file), false, file);
    const tmpNames = [...readdirSync(profile.dataDir), ...readdirSync(projectsDir)].filter((name) => name.endsWith(".tmp"));
    assert.deepEqual(tmpNames, []);
    assert.ok(existsSync(join(projectsDir, "0a1b-1.qvproj")), "the project itself stays");
  } finally {
    await app.close();
  }
});
