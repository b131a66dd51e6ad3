// The app's own files damaged, names at the length limit and a killed app,
// on the real app: a project list that is cut off or of the wrong shape is
// kept aside and every saved project is listed again, and the next save
// goes through; an export named with 82 Japanese characters is written; and what a killed
// save leaves in the data folder is gone at the next start; a saved
// project without chapters says why it cannot be opened, and the projects
// beside it still open; a project with a damaged picture opens with the
// others and names the step; an archive the load would refuse is refused at
// import; and pictures planted far over the pixel bound are left out
// without the web process taking gigabytes.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { retitleManual } from "./lib/editor.mjs";
import { undecodablePng } from "./lib/pictures.mjs";
import { treeMemory } from "./lib/processTree.mjs";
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

// ---------------------------------------------------------------- pictures

/**
 * A project archive as another tool writes one, with Python's zipfile:
 * `entries` are [name, bytes]; each name in `badCrc` gets one byte of its
 * data flipped afterwards, so its check no longer matches.
 */
function writeArchive(path, entries, badCrc = []) {
  const spec = join(path + ".json");
  writeFileSync(spec, JSON.stringify({ path, entries: entries.map(([name, data]) => [name, Buffer.from(data).toString("base64")]), badCrc }));
  execFileSync("python3", ["-c", `
import base64, json, struct, sys, zipfile
spec = json.load(open(sys.argv[1]))
with zipfile.ZipFile(spec["path"], "w", zipfile.ZIP_STORED) as z:
    for name, data in spec["entries"]:
        z.writestr(name, base64.b64decode(data))
for name in spec["badCrc"]:
    with zipfile.ZipFile(spec["path"]) as z:
        info = z.getinfo(name)
    with open(spec["path"], "r+b") as f:
        f.seek(info.header_offset + 26)
        name_length, extra_length = struct.unpack("<HH", f.read(4))
        at = info.header_offset + 30 + name_length + extra_length + info.file_size // 2
        f.seek(at)
        byte = f.read(1)[0]
        f.seek(at)
        f.write(bytes([byte ^ 0xFF]))
`, spec]);
}

/** A small real screenshot of one colour. */
function screenshotPng(colour) {
  return execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `color=c=${colour}:size=320x180`, "-frames:v", "1", "-f", "image2pipe", "-c:v", "png", "-"]);
}

/** A valid PNG of 16384×16384 RGBA pixels, all transparent: about a megabyte that decodes to a gigabyte. */
function plantedPng() {
  return execFileSync("python3", ["-c", `
import struct, sys, zlib
side = 16384
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
pack = zlib.compressobj(9)
row = bytes(1 + side * 4)
data = b"".join(pack.compress(row) for _ in range(side)) + pack.flush()
sys.stdout.buffer.write(b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) + chunk(b"IDAT", data) + chunk(b"IEND", b""))
`], { maxBuffer: 64 << 20 });
}

function documentWithSteps(title, imageIds) {
  const document = projectDocument(title);
  document.chapters[0].steps = imageIds.map((imageId, i) => ({
    ...document.chapters[0].steps[0], id: `s${i + 1}`, step_title: `Step ${i + 1}`, image_id: imageId,
  }));
  return document;
}

function pictureEntries(pictures) {
  return pictures.map(([imageId, bytes]) => [`images/main/${imageId}.png`, bytes]);
}

async function openCard(session, id, title) {
  await (await session.waitFor(shown(`project-card-${id}`), { visible: true, timeout: 20000 })).click();
  await session.waitUntil(`document.querySelector('[data-testid="editor-title"]')?.textContent === ${JSON.stringify(title)}`, { timeout: 60000 });
}

/** Which of the images the host now reads a header of in the project's folder. */
async function readableImages(app, projectId, imageIds) {
  const headers = await ok(app, "read_screenshot_headers", { sessionId: `project_${projectId}`, imageIds });
  return imageIds.filter((id) => headers[id].width !== undefined);
}

test("a project with one damaged picture opens with the others, names its step, and saves again", async () => {
  const profile = makeProfile();
  const projectsDir = join(profile.dataDir, "projects");
  mkdirSync(projectsDir, { recursive: true });
  const ids = ["img_0001", "img_0002", "img_0003"];
  const pictures = [[ids[0], screenshotPng("teal")], [ids[1], screenshotPng("navy")], [ids[2], screenshotPng("olive")]];
  const archive = join(projectsDir, "0a1b-7.qvproj");
  writeArchive(archive, [
    ["project.json", JSON.stringify(documentWithSteps("Damaged picture", ids))],
    ["meta.json", "{}"],
    ...pictureEntries(pictures),
  ], ["images/main/img_0002.png"]);

  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "damaged-picture@example.com");
    await openCard(app.session, "0a1b-7", "Damaged picture");
    const notice = await app.session.waitFor(shown("opened-without-images-notice"), { visible: true, timeout: 20000 });
    assert.match(await notice.text(), /1-2 "Step 2"/);
    assert.doesNotMatch(await notice.text(), /1-1|1-3/);
    assert.deepEqual(await readableImages(app, "0a1b-7", ids), ["img_0001", "img_0003"]);

    await retitleManual(app.session, "Damaged picture, saved again");
    await pressControl(app.session, "s");
    await app.session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("Saved")`, { timeout: 20000 });
    const names = execFileSync("python3", ["-c", "import sys, zipfile; print(' '.join(zipfile.ZipFile(sys.argv[1]).namelist()))", archive], { encoding: "utf8" }).trim();
    assert.equal(names, "project.json meta.json images/main/img_0001.png images/main/img_0003.png");
  } finally {
    await app.close();
  }
});

/** A screenshot whose chunk checks all match while its image data is no zlib stream. */
const undecodableScreenshot = (colour) => undecodablePng(screenshotPng(colour));

test("a step picture whose image data does not inflate is named at open like a damaged one", async () => {
  const profile = makeProfile();
  const projectsDir = join(profile.dataDir, "projects");
  mkdirSync(projectsDir, { recursive: true });
  const ids = ["img_0001", "img_0002"];
  writeArchive(join(projectsDir, "0a1b-9.qvproj"), [
    ["project.json", JSON.stringify(documentWithSteps("Undecodable picture", ids))],
    ["meta.json", "{}"],
    ...pictureEntries([[ids[0], screenshotPng("teal")], [ids[1], undecodableScreenshot("navy")]]),
  ]);

  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "undecodable-picture@example.com");
    await openCard(app.session, "0a1b-9", "Undecodable picture");
    const notice = await app.session.waitFor(shown("opened-without-images-notice"), { visible: true, timeout: 20000 });
    assert.match(await notice.text(), /1-2 "Step 2"/);
    assert.doesNotMatch(await notice.text(), /1-1/);
    assert.deepEqual(await readableImages(app, "0a1b-9", ids), ["img_0001"]);
  } finally {
    await app.close();
  }
});

test("a project with a damaged candidate names its step, lists only the candidates kept, and saves the list it holds", async () => {
  const profile = makeProfile();
  const projectsDir = join(profile.dataDir, "projects");
  mkdirSync(projectsDir, { recursive: true });
  const document = documentWithSteps("Damaged candidate", ["img_0001", "img_0002"]);
  const candidates = ["img_0002_c1", "img_0002_c2", "img_0002_c3"];
  document.chapters[0].steps[1].candidate_image_ids = candidates;
  const archive = join(projectsDir, "0a1b-8.qvproj");
  writeArchive(archive, [
    ["project.json", JSON.stringify(document)],
    ["meta.json", "{}"],
    ...pictureEntries([["img_0001", screenshotPng("teal")], ["img_0002", screenshotPng("navy")]]),
    ...candidates.map((id, i) => [`images/candidates/${id}.png`, screenshotPng(["olive", "maroon", "gray"][i])]),
  ], ["images/candidates/img_0002_c2.png"]);

  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "damaged-candidate@example.com");
    await openCard(app.session, "0a1b-8", "Damaged candidate");
    const notice = await app.session.waitFor(shown("opened-without-images-notice"), { visible: true, timeout: 20000 });
    assert.match(await notice.text(), /candidate images of these steps are damaged.*1-2 "Step 2"/);
    assert.doesNotMatch(await notice.text(), /1-1/);

    await retitleManual(app.session, "Damaged candidate, saved again");
    await pressControl(app.session, "s");
    await app.session.waitUntil(`document.querySelector('[data-testid="save-toast"]')?.textContent.includes("Saved")`, { timeout: 20000 });
    const saved = JSON.parse(execFileSync("python3", ["-c", `
import json, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
document = json.loads(archive.read("project.json"))
print(json.dumps({"names": archive.namelist(), "lists": [step["candidate_image_ids"] for step in document["chapters"][0]["steps"]]}))
`, archive], { encoding: "utf8" }));
    assert.deepEqual(saved.lists, [[], ["img_0002_c1", "img_0002_c3"]]);
    assert.deepEqual(saved.names.filter((name) => name.startsWith("images/candidates/")), ["images/candidates/img_0002_c1.png", "images/candidates/img_0002_c3.png"]);
  } finally {
    await app.close();
  }
});

test("an import of an archive the load would refuse is refused with the load's words, and one with a damaged picture imports", async () => {
  const profile = makeProfile();
  const withoutMeta = join(profile.root, "without meta.qvproj");
  writeArchive(withoutMeta, [["project.json", JSON.stringify(projectDocument("No meta"))]]);
  const damaged = join(profile.root, "damaged picture.qvproj");
  writeArchive(damaged, [
    ["project.json", JSON.stringify(documentWithSteps("Imported with a damaged picture", ["img_0001", "img_0002"]))],
    ["meta.json", "{}"],
    ...pictureEntries([["img_0001", screenshotPng("teal")], ["img_0002", screenshotPng("navy")]]),
  ], ["images/main/img_0001.png"]);

  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "import-refused@example.com");
    await app.session.waitFor(shown("import-project-button"), { visible: true, timeout: 20000 });
    scriptDialogs(profile, [withoutMeta]);
    await app.session.execute(`document.querySelector('[data-testid="import-project-button"]').click(); return true;`);
    const error = await app.session.waitFor(shown("project-action-error-text"), { visible: true, timeout: 20000 });
    assert.equal(await error.text(), "Error: Import failed: meta.jsonが見つかりません");
    assert.deepEqual(readdirSync(join(profile.dataDir, "projects")).filter((name) => name.endsWith(".qvproj")), []);

    scriptDialogs(profile, [damaged]);
    await app.session.waitUntil(`!document.querySelector('[data-testid="import-project-button"]').disabled`);
    await app.session.execute(`document.querySelector('[data-testid="import-project-button"]').click(); return true;`);
    const [importedId] = await waitForCards(app.session, 1);
    await openCard(app.session, importedId, "Imported with a damaged picture");
    const notice = await app.session.waitFor(shown("opened-without-images-notice"), { visible: true, timeout: 20000 });
    assert.match(await notice.text(), /1-1 "Step 1"/);
  } finally {
    await app.close();
  }
});

test("five planted 16384×16384 screenshots in an imported archive are left out, the window answers, and the web process stays small", async () => {
  const profile = makeProfile();
  const planted = plantedPng();
  const ids = ["img_0001", "img_0002", "img_0003", "img_0004", "img_0005", "img_0006"];
  const source = join(profile.root, "planted.qvproj");
  writeArchive(source, [
    ["project.json", JSON.stringify(documentWithSteps("Planted pictures", ids))],
    ["meta.json", "{}"],
    ...pictureEntries([...ids.slice(0, 5).map((id) => [id, planted]), [ids[5], screenshotPng("teal")]]),
  ]);

  const app = await launch(profile);
  try {
    await signIn(app.session, standin, "planted@example.com");
    scriptDialogs(profile, [source]);
    await app.session.waitFor(shown("import-project-button"), { visible: true, timeout: 20000 });
    await app.session.execute(`document.querySelector('[data-testid="import-project-button"]').click(); return true;`);
    const [importedId] = await waitForCards(app.session, 1);
    const webMiB = () => treeMemory(app.pid()).filter(({ name }) => name.startsWith("WebKitWebProces")).reduce((sum, p) => sum + p.rssMiB, 0);
    const before = webMiB();

    await openCard(app.session, importedId, "Planted pictures");
    const notice = await app.session.waitFor(shown("opened-without-images-notice"), { visible: true, timeout: 20000 });
    assert.match(await notice.text(), /1-1 "Step 1".*1-5 "Step 5"/);
    assert.doesNotMatch(await notice.text(), /1-6/);
    assert.deepEqual(await readableImages(app, importedId, ids), ["img_0006"]);
    // The window keeps answering while the editor shows the manual.
    const started = Date.now();
    await ok(app, "auth_get_status");
    const answeredMs = Date.now() - started;
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const after = webMiB();
    console.log(`# web process RSS before opening ${before.toFixed(0)} MiB, after ${after.toFixed(0)} MiB; a command answered in ${answeredMs} ms`);
    assert.ok(after - before < 300, `the web process grew by ${(after - before).toFixed(0)} MiB`);
  } finally {
    await app.close();
  }
});
