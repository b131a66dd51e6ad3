// Document output and the template editor on the real app: the template is
// changed in the template editor and saved; after a restart an autosaved
// manual with screenshots is restored and exported to PDF, Word and
// PowerPoint through the scripted save dialog, and the files are read back
// with poppler and LibreOffice, the user's own files beside them untouched; a write
// into a missing folder shows the host's error.
// The preview's viewer draws the first page of each tab's PDF.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { click, exportFormats, screenshotFolder, SESSION, writeAutosave } from "./lib/exportDialog.mjs";
import { undecodablePng } from "./lib/pictures.mjs";
import { treeMemory } from "./lib/processTree.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";
import { sleep } from "./lib/webdriver.mjs";

// The page's own reader of Word and PowerPoint packages: Python's zipfile and xmllint.
const PACKAGE_CHECK = fileURLToPath(new URL("../../page/src/output/testdata/packageCheck.py", import.meta.url));
const HEADER = "社外秘 {title}";

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

function run(program, args) {
  return execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 240_000 });
}

function pdfPages(path) {
  return Number(/^Pages:\s+(\d+)/m.exec(run("pdfinfo", [path]))[1]);
}

/** An autosaved manual of two chapters whose steps show two screenshots of the session; `extraSteps` makes it long. */
function writeOutputAutosave(profile, extraSteps = 0) {
  const step = (id, title, imageId, extra = {}) => ({
    id, step_title: title, goal: "", actions: [], notes: [], image_id: imageId, image_time: "00:01",
    is_manual: false, candidate_image_ids: [], annotations: [], ...extra,
  });
  writeAutosave(profile, "出力テスト", [
    { id: "c1", chapter_title: "第1章 準備", chapter_goal: "", steps: [
      step("s1", "手順1: 起動する", "img_0001", { goal: "アプリを起動する", actions: ["アイコンを押す"],
        annotations: [{ id: "a1", type: "rect", x: 10, y: 10, width: 100, height: 50, color: "#FF0000" }],
        crop_rect: { x: 0, y: 0, width: 0.5, height: 0.5 } }),
      step("s2", "Step 2: Sign in", "img_0002", { notes: ["Use your e-mail"] }),
    ] },
    { id: "c2", chapter_title: "第2章 終了", chapter_goal: "", steps: [step("s3", "手順3: 閉じる", "img_0001")] },
    ...(extraSteps > 0
      ? [{ id: "c3", chapter_title: "第3章 繰り返し", chapter_goal: "", steps: Array.from({ length: extraSteps }, (_, i) =>
          step(`x${i}`, `手順 ${i + 4}`, i % 2 ? "img_0001" : "img_0002", { goal: "繰り返しの操作", actions: ["ボタンを押す", "Click OK"], notes: ["メモ"] })) }]
      : []),
  ]);
}

test("a template edited and saved is used by the exports of a restored manual after a restart", async (t) => {
  const profile = makeProfile();
  const tmp = join(profile.root, "tmp");
  mkdirSync(tmp, { recursive: true });
  const env = { VELMAREN_API_URL: standin.url, TMPDIR: tmp };

  // First run: edit the template from the header menu and save it.
  let app = await launchApp({ profile, locale: "ja_JP.UTF-8", env });
  try {
    const { session } = app;
    await signIn(session, standin, "output@example.com");
    await click(session, "[data-testid=header-settings-menu]");
    await click(session, "[data-testid=header-open-template-editor]");
    await click(session, "[data-testid=target-document]");
    await click(session, "[data-testid=card-coverTitle-color] button[title='#9933FF']");
    await click(session, "[data-testid=tab-page]");
    await (await session.waitFor("[data-testid=hf-header]", { visible: true })).type(HEADER);
    await session.waitUntil(`document.querySelector("[data-testid=preview-header]")?.textContent.includes("社外秘")`);
    writeFileSync(join(profile.root, "template-editor.png"), await session.screenshot());
    await click(session, "[data-testid=editor-save]");
    await session.waitUntil(`!document.querySelector("[data-testid=template-editor]")`);
    await app.requestClose();
    assert.equal(await app.exitCode(), 0);
  } finally {
    await app.close();
  }
  const stored = JSON.parse(readFileSync(join(profile.dataDir, "settings.json"), "utf8")).app_settings.template;
  assert.deepEqual([stored.headerText, stored.docx.coverTitleColor, stored.preset], [HEADER, "#9933FF", "custom"]);

  // Second run: the change is still there, and the exports use it.
  writeOutputAutosave(profile);
  app = await launchApp({ profile, locale: "ja_JP.UTF-8", env });
  try {
    const { session } = app;
    await signIn(session, standin, "output@example.com");
    await click(session, "[data-testid=recovery-restore-button]");
    await session.waitFor("[data-testid=editor-page]", { visible: true });

    await click(session, "[data-testid=export-button]");
    await click(session, "[data-testid=export-open-template-editor]");
    await click(session, "[data-testid=tab-page]");
    assert.equal(await (await session.waitFor("[data-testid=hf-header]", { visible: true })).property("value"), HEADER);
    await click(session, "[data-testid=editor-close]");
    await session.waitUntil(`!document.querySelector("[data-testid=template-editor]")`);

    const shot = await app.invoke("read_screenshot_base64", { sessionId: SESSION, imageId: "img_0001" });
    assert.equal(shot.ok, true, JSON.stringify(shot.error));
    const out = join(profile.root, "out");
    mkdirSync(out);
    const paths = { pdf: join(out, "manual.pdf"), docx: join(out, "word.docx"), pptx: join(out, "slides.pptx") };
    // The user's own files beside the exports, hours old, named as temporary files of some writer
    // might be; and one the app's own killed write left, which goes.
    const usersOwn = [".word.docx.backup", ".slides.pptx.signed", ".manual.pdf.Zx9Yw8", ".notes.qvproj.AAAAAA"];
    const hoursAgo = new Date(Date.now() - 2 * 3600_000);
    for (const name of [...usersOwn, ".qv-Ab12Cd.tmp"]) {
      writeFileSync(join(out, name), `the user's ${name}`);
      utimesSync(join(out, name), hoursAgo, hoursAgo);
    }
    scriptDialogs(profile, [paths.pdf, paths.docx, paths.pptx]);
    assert.deepEqual(await exportFormats(session, ["docx", "pptx"]), { status: "completed", message: "" });
    for (const name of usersOwn) assert.equal(readFileSync(join(out, name), "utf8"), `the user's ${name}`, name);
    assert.equal(existsSync(join(out, ".qv-Ab12Cd.tmp")), false);

    // The dialog stands in the middle of the window, as the other dialogs do.
    const panel = await session.execute(
      `const r = document.querySelector("[data-testid=export-dialog]").getBoundingClientRect();
       return { top: r.top, bottom: innerHeight - r.bottom, left: r.left, right: innerWidth - r.right, width: innerWidth, height: innerHeight };`,
    );
    t.diagnostic(`export dialog: ${JSON.stringify(panel)}`);
    assert.ok(Math.abs(panel.top - panel.bottom) <= 2 && Math.abs(panel.left - panel.right) <= 2, JSON.stringify(panel));

    // Composed in the worker, the cropped and annotated picture drawn in its own: the page never
    // had to fall back to doing either itself.
    assert.doesNotMatch(app.output(), /\[output\] .*working on the page/);
    assert.doesNotMatch(app.output(), /\[step pictures\]/);

    // The PDF: a cover and one page per step, the font embedded, the header filled.
    assert.equal(pdfPages(paths.pdf), 4);
    // Both faces come from the page's own assets: the bold one prints the cover title and headings.
    assert.match(run("pdffonts", [paths.pdf]), /NotoSansJP-Regular.*yes/);
    assert.match(run("pdffonts", [paths.pdf]), /NotoSansJP-Bold.*yes/);
    const text = run("pdftotext", ["-layout", paths.pdf, "-"]);
    assert.match(text, /社外秘 出力テスト/);
    assert.match(text, /第2章 終了/);
    // The first step's picture, cut out and framed, covers its whole area:
    // it goes in as an opaque picture, with no alpha mask to split off.
    assert.ok(pdfImageWidths(paths.pdf).includes(320));
    assert.doesNotMatch(run("pdfimages", ["-list", paths.pdf]), /smask/);
    // Word and PowerPoint, laid out by LibreOffice in one run.
    const converted = join(profile.root, "converted");
    run("soffice", [`-env:UserInstallation=file://${join(profile.root, "lo")}`, "--headless", "--convert-to", "pdf", "--outdir", converted, paths.docx, paths.pptx]);
    assert.equal(pdfPages(join(converted, "word.pdf")), 4);
    assert.equal(pdfPages(join(converted, "slides.pdf")), 6);
    assert.match(run("pdftotext", [join(converted, "word.pdf"), "-"]), /社外秘 出力テスト/);
    // Both packages as a strict reader takes them, with the manual's title, the app as maker and the language on every run.
    for (const path of [paths.docx, paths.pptx]) {
      const report = JSON.parse(run("python3", [PACKAGE_CHECK, path, "ja-JP", "ja-JP"]));
      assert.deepEqual(report.problems, [], path);
      assert.equal(report.properties.title, "出力テスト");
      assert.match(report.properties.creator, /^Quorvalent \d/);
      assert.equal(report.properties.language, "ja-JP");
      assert.deepEqual(report.runsInOtherLanguages, [], path);
    }

    // A folder that does not exist: the host's own message, not a generic one.
    scriptDialogs(profile, [join(profile.root, "missing", "manual.pdf")]);
    await click(session, "[data-testid=export-cancel-button]");
    const failed = await exportFormats(session, []);
    assert.equal(failed.status, "error");
    assert.match(failed.message, /^PDF \(\.pdf\): ファイルの書き込みに失敗しました: .*missing\/manual\.pdf: /);
  } finally {
    await app.close();
  }
});

/** The restored manual of a fresh run, on the editor page. */
async function restoredManual(extraSteps = 0, env = {}) {
  const profile = makeProfile();
  const tmp = join(profile.root, "tmp");
  mkdirSync(tmp, { recursive: true });
  writeOutputAutosave(profile, extraSteps);
  const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, TMPDIR: tmp, ...env } });
  await signIn(app.session, standin, "output@example.com");
  await click(app.session, "[data-testid=recovery-restore-button]");
  await app.session.waitFor("[data-testid=editor-page]", { visible: true });
  return { app, profile };
}

/** The entries of a ZIP archive as { name: bytes }, read with Python's zipfile. */
function zipEntries(path) {
  const listing = run("python3", ["-c", `
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({n: base64.b64encode(z.read(n)).decode() for n in z.namelist() if "/media/" in n}))`, path]);
  return Object.fromEntries(Object.entries(JSON.parse(listing)).map(([name, b64]) => [name, Buffer.from(b64, "base64")]));
}

const pngWidth = (bytes) => (bytes.subarray(1, 4).toString() === "PNG" ? bytes.readUInt32BE(16) : undefined);

/** Widths of the images a PDF carries, from poppler's list. */
function pdfImageWidths(path) {
  return run("pdfimages", ["-list", path]).split("\n").slice(2).filter(Boolean).map((line) => Number(line.trim().split(/\s+/)[3]));
}

/**
 * What the web view's PDF viewer in the preview's frame for the tab shows,
 * once it has drawn its first page: the page count it reads. It runs in a
 * frame of its own origin inside ours, where only the driver reaches.
 */
async function viewerFirstPage(session, tab) {
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    const shown = await session
      .executeInFrames(
        [`[data-testid="preview-iframe-${tab}"]`, "iframe"],
        `const drawn = [...document.querySelectorAll(".page[data-loaded] canvas")].some((canvas) => canvas.width > 0);
         // The page count's label is written a moment after the pages: "of 0" until then.
         const count = Number(document.querySelector("#numPages")?.textContent.replace(/\\D/g, ""));
         return drawn && count > 0 ? count : null;`,
      )
      .catch(() => null);
    if (shown) return shown;
    await sleep(100);
  }
  throw new Error(`the ${tab} viewer drew no page`);
}

test("the preview shows the slide PDF's first page, then the document PDF's on its tab", async () => {
  const { app } = await restoredManual();
  try {
    const { session } = app;
    await click(session, "[data-testid=preview-button]");
    await session.waitUntil(`document.querySelector("[data-testid=preview-dialog]")?.dataset.status === "ready"`, { timeout: 120_000 });
    const slides = await viewerFirstPage(session, "slide");
    await click(session, "[data-testid=preview-tab-word]");
    // The same pages as the exported PDF: a cover and one a step.
    assert.equal(await viewerFirstPage(session, "word"), 4);
    assert.ok(slides >= 4, `${slides} slides`);
    assert.doesNotMatch(app.output(), /\[step pictures\]|\[output\] .*working on the page/);
  } finally {
    await app.close();
  }
});

test("a logo that is no usable image is left out of every format with a notice; a large one goes in scaled", async () => {
  const { app, profile } = await restoredManual();
  try {
    const { session } = app;
    const logos = join(profile.root, "logos");
    mkdirSync(logos);
    const large = join(logos, "large.png");
    run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=4000x1000", "-frames:v", "1", large]);
    const gif = join(logos, "full.gif");
    run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1", gif]);
    const lyingHeader = Buffer.from(readFileSync(large));
    lyingHeader.writeUInt32BE(2147483647, 16);
    lyingHeader.writeUInt32BE(2147483647, 20);
    const cases = [
      { name: "text.png", bytes: Buffer.from("private: the quarterly numbers\n".repeat(20)), usable: false },
      { name: "lying.png", bytes: lyingHeader, usable: false },
      { name: "truncated.gif", bytes: readFileSync(gif).subarray(0, 20), usable: false },
      { name: "large.png", bytes: readFileSync(large), usable: true },
    ];
    for (const logo of cases) {
      const path = join(logos, logo.name);
      writeFileSync(path, logo.bytes);
      scriptDialogs(profile, [path]);
      await click(session, "[data-testid=export-button]");
      await click(session, "[data-testid=export-open-template-editor]");
      await click(session, "[data-testid=tab-page]");
      await click(session, "[data-testid=brand-pick-logo]");
      await session.waitUntil(`document.querySelector("[data-testid=brand-remove-logo]") !== null`);
      await click(session, "[data-testid=editor-save]");
      await session.waitUntil(`!document.querySelector("[data-testid=template-editor]")`);

      const out = join(profile.root, `out-${logo.name}`);
      mkdirSync(out);
      const paths = { pdf: join(out, "m.pdf"), docx: join(out, "m.docx"), pptx: join(out, "m.pptx") };
      scriptDialogs(profile, [paths.pdf, paths.docx, paths.pptx]);
      const outcome = await exportFormats(session, ["docx", "pptx"]);
      await click(session, "[data-testid=export-cancel-button]");

      const media = { ...zipEntries(paths.docx), ...zipEntries(paths.pptx) };
      for (const [name, bytes] of Object.entries(media)) {
        assert.ok(!bytes.equals(logo.bytes), `${logo.name}: ${name} is the logo file itself`);
        assert.equal(bytes.includes(Buffer.from("quarterly")), false, `${logo.name}: ${name} carries the text file`);
      }
      const widths = [...Object.values(media).map(pngWidth).filter(Boolean), ...pdfImageWidths(paths.pdf)];
      if (logo.usable) {
        assert.deepEqual(outcome, { status: "completed", message: "" });
        // Scaled to the widest any layout draws it: in Word, PowerPoint and the PDF alike.
        assert.equal(widths.filter((w) => w === 1417).length >= 3, true, `${logo.name}: widths ${widths}`);
        assert.equal(widths.some((w) => w > 1417), false, `${logo.name}: widths ${widths}`);
      } else {
        assert.equal(outcome.status, "error", logo.name);
        assert.match(outcome.message, /^The logo is not an image that can be used/, logo.name);
        assert.match(outcome.message, /PDF \(\.pdf\), Word \(\.docx\), PowerPoint \(\.pptx\) generated successfully/, logo.name);
        // Only the two step screenshots of the manual, 640 px wide and cropped, in every format.
        assert.equal(widths.some((w) => w !== 640 && w !== 320), false, `${logo.name}: widths ${widths}`);
      }
    }
  } finally {
    await app.close();
  }
});

test("a screenshot whose image data does not inflate is left out of every format and named, never embedded broken", async () => {
  const { app, profile } = await restoredManual();
  try {
    const { session } = app;
    // Step 2's picture, its chunk checks matching over data that is no zlib stream.
    const picture = join(screenshotFolder(profile), "img_0002.png");
    writeFileSync(picture, undecodablePng(readFileSync(picture)));
    const out = join(profile.root, "out-undecodable");
    mkdirSync(out);
    const paths = { pdf: join(out, "m.pdf"), docx: join(out, "m.docx"), pptx: join(out, "m.pptx") };
    scriptDialogs(profile, [paths.pdf, paths.docx, paths.pptx]);
    const outcome = await exportFormats(session, ["docx", "pptx"]);
    await click(session, "[data-testid=export-cancel-button]");
    assert.equal(outcome.status, "error");
    assert.match(outcome.message, /The images of these steps could not be read: Step 2: Sign in/);
    assert.match(outcome.message, /PDF \(\.pdf\), Word \(\.docx\), PowerPoint \(\.pptx\) generated successfully/);
    const broken = readFileSync(picture);
    const media = { ...zipEntries(paths.docx), ...zipEntries(paths.pptx) };
    for (const [name, bytes] of Object.entries(media)) assert.ok(!bytes.equals(broken), `${name} is the broken picture`);
    // Every picture of the PDF decodes.
    const rendered = spawnSync("pdftoppm", ["-r", "10", "-png", paths.pdf, join(out, "page")], { encoding: "utf8" });
    assert.equal(rendered.status, 0, rendered.stderr);
    assert.doesNotMatch(rendered.stderr, /compression|flate/i);
  } finally {
    await app.close();
  }
});

/** Waits until `done` holds, for at most a minute. */
async function waitFor(done, what) {
  const deadline = Date.now() + 60_000;
  while (!done()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The decoded pixels' digest of a picture file, as FFmpeg reads it. */
const pixelDigest = (path) =>
  run("ffmpeg", ["-v", "error", "-i", path, "-pix_fmt", "rgb24", "-f", "framemd5", "-"]).split("\n").filter((l) => l && !l.startsWith("#")).map((l) => l.split(",").at(-1).trim());

test("every format carries the screenshots themselves, put in by the host; a drawn picture once, as drawn", async () => {
  const { app, profile } = await restoredManual();
  try {
    const out = join(profile.root, "out");
    mkdirSync(out);
    const paths = { pdf: join(out, "m.pdf"), docx: join(out, "m.docx"), pptx: join(out, "m.pptx") };
    const screenshots = screenshotFolder(profile);
    // Dated as files of an earlier analysis are: a file written a moment ago has no version, and its drawing is never kept.
    const drawnFile = join(screenshots, "img_0001.png");
    const earlier = new Date(Date.now() - 120_000);
    utimesSync(drawnFile, earlier, earlier);
    scriptDialogs(profile, [paths.pdf, paths.docx, paths.pptx]);
    assert.deepEqual(await exportFormats(app.session, ["docx", "pptx"]), { status: "completed", message: "" });
    // Step 2 shows img_0002 as it is; img_0001 is drawn (cut out, framed) for its first step.
    const plain = readFileSync(join(screenshots, "img_0002.png"));
    for (const format of ["docx", "pptx"]) {
      const media = Object.values(zipEntries(paths[format]));
      assert.ok(media.some((bytes) => bytes.equals(plain)), `${format}: the screenshot byte for byte`);
      assert.deepEqual([...new Set(media.map(pngWidth).filter(Boolean))].sort(), [320, 640], `${format}: widths`);
      // No stand-in is left where a picture belongs.
      assert.equal(media.some((bytes) => bytes.length > 0 && bytes.length < 64), false, `${format}: a stand-in left`);
    }
    // The PDF: both pictures decode to their own pixels, opaque, and the pages render.
    const list = run("pdfimages", ["-list", paths.pdf]);
    assert.doesNotMatch(list, /smask/);
    const extracted = join(out, "pdf-image");
    run("pdfimages", ["-png", paths.pdf, extracted]);
    const images = readdirSync(out).filter((name) => name.startsWith("pdf-image")).sort().map((name) => join(out, name));
    // One image object per picture, however many pages show it.
    const objects = new Set(list.split("\n").slice(2).filter(Boolean).map((line) => line.trim().split(/\s+/)[10]));
    assert.equal(objects.size, 2, list);
    assert.ok(images.some((image) => pixelDigest(image).join() === pixelDigest(join(screenshots, "img_0002.png")).join()), "the screenshot's pixels");
    run("pdftoppm", ["-r", "20", "-png", paths.pdf, join(out, "page")]);
    assert.equal(readdirSync(out).filter((name) => name.startsWith("page")).length, pdfPages(paths.pdf));

    // Exported again, the drawing kept from the first export goes in as it was. Then the screenshot under it is
    // written again in place, dated as an older file would be: the next export draws it afresh.
    const drawnIn = (path) => Object.values(zipEntries(path)).find((bytes) => pngWidth(bytes) === 320);
    const exportWordAgain = async (path) => {
      await click(app.session, "[data-testid=export-cancel-button]");
      await app.session.waitUntil(`!document.querySelector("[data-testid=export-dialog]")`);
      scriptDialogs(profile, [path]);
      await app.session.execute("performance.clearMeasures(); return true;");
      assert.deepEqual(await exportFormats(app.session, ["docx", "pdf"]), { status: "completed", message: "" });
      return drawnIn(path);
    };
    const first = drawnIn(paths.docx);
    const versioned = await app.invoke("read_screenshot_headers", { sessionId: SESSION, imageIds: ["img_0001"] });
    assert.equal(typeof versioned.value?.img_0001?.version, "string", JSON.stringify(versioned));
    assert.ok((await exportWordAgain(join(out, "again.docx"))).equals(first), "the kept drawing");
    // Only handed to the host again: nothing of it was read or drawn for this export.
    const stages = await app.session.execute(
      `return performance.getEntriesByType("measure").map((m) => m.name).filter((name) => name.startsWith("export:picture"));`,
    );
    assert.deepEqual(stages, ["export:picture hand-over"]);
    run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "color=c=purple:size=640x360", "-frames:v", "1", drawnFile]);
    const older = new Date(Date.now() - 60_000);
    utimesSync(drawnFile, older, older);
    const redrawn = await exportWordAgain(join(out, "changed.docx"));
    assert.ok(!redrawn.equals(first), "drawn from the file as it is now");
    // A pixel of the cut-out away from the frame is the new file's.
    const redrawnFile = join(out, "redrawn.png");
    writeFileSync(redrawnFile, redrawn);
    const pixelAt = (path) =>
      execFileSync("ffmpeg", ["-v", "error", "-i", path, "-vf", "crop=1:1:300:170,format=rgb24", "-f", "rawvideo", "-"], { stdio: ["ignore", "pipe", "pipe"] });
    assert.deepEqual([...pixelAt(redrawnFile)], [...pixelAt(drawnFile)]);
    assert.notDeepEqual([...pixelAt(redrawnFile)], [...pixelAt(join(screenshots, "img_0002.png"))]);
  } finally {
    await app.close();
  }
});

test("a drawing the host will not hold fails every format with the host's refusal, and writes no file", async () => {
  // A bound below the one drawn picture of the manual.
  const { app, profile } = await restoredManual(0, { QV_HELD_PICTURE_BYTES: "1000" });
  try {
    const out = join(profile.root, "out");
    mkdirSync(out);
    scriptDialogs(profile, [join(out, "m.pdf"), join(out, "m.docx")]);
    const { status, message } = await exportFormats(app.session, ["docx"]);
    assert.equal(status, "error");
    const lines = message.split("\n");
    assert.equal(lines.length, 2, message);
    assert.match(lines[0], /^PDF \(\.pdf\): 描画済みの画像を保持できません: \d+(\.\d)? (bytes|MiB) > 1000 bytes$/);
    assert.match(lines[1], /^Word \(\.docx\): 描画済みの画像を保持できません: /);
    assert.deepEqual(readdirSync(out), []);
  } finally {
    await app.close();
  }
});

test("cancelling a long export ends it at once, closes the dialog and leaves no file", { timeout: 900_000 }, async () => {
  const { app, profile } = await restoredManual(600);
  try {
    const { session } = app;
    const out = join(profile.root, "out");
    mkdirSync(out);
    scriptDialogs(profile, [join(out, "long.docx"), join(out, "again.docx")]);
    await click(session, "[data-testid=export-button]");
    await session.waitFor("[data-testid=export-dialog]", { visible: true });
    await click(session, "[data-testid=export-format-docx]");
    await click(session, "[data-testid=export-format-pdf]");
    await click(session, "[data-testid=export-generate-button]");
    // Composing has begun once the button names the format.
    await session.waitUntil(`document.querySelector("[data-testid=export-generate-button]")?.textContent.includes("Word")`, { timeout: 120_000 });
    await click(session, "[data-testid=export-cancel-button]");
    await session.waitUntil(`!document.querySelector("[data-testid=export-dialog]")`, { timeout: 60_000 });
    // The same export again, to its end: a cancelled one that went on
    // composing, queued before it or beside it, would have written by then.
    assert.deepEqual(await exportFormats(session, ["docx", "pdf"], 600_000), { status: "completed", message: "" });
    assert.deepEqual(readdirSync(out), ["again.docx"]);
  } finally {
    await app.close();
  }
});

test("a crashed web view is loaded again, and the page starts afresh", async () => {
  const { app } = await restoredManual();
  try {
    // The page says at each start that the update feed (none here) cannot be reached.
    const starts = () => app.output().split("CONSOLE WARN [updater]").length - 1;
    await waitFor(() => starts() >= 1, "the first start");
    const webProcesses = () => treeMemory(app.pid()).filter(({ name }) => name.startsWith("WebKitWebProces")).map(({ pid }) => pid);
    const crashed = webProcesses();
    assert.ok(crashed.length > 0, "the web view's process");
    for (const pid of crashed) process.kill(Number(pid), "SIGKILL");
    // The driver's session ends with the crashed page, so the page's start is read from the app's own output.
    await waitFor(() => app.output().includes("the web process crashed") && starts() >= 2, "a second start");
    assert.equal(webProcesses().some((pid) => crashed.includes(pid)), false);
  } finally {
    await app.close().catch(() => {});
  }
});
