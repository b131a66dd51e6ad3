// A manual of texts longer than any box on the real app: restored from an
// autosave and exported to PDF, Word and PowerPoint through the export
// dialog, with the default template and with every field of the template at
// the largest value its editor allows. Every file is read by readers of
// other makers (qpdf, poppler, Python's zipfile with xmllint, LibreOffice
// laying out Word and PowerPoint), and every character of every text of the
// manual is in each of them: in the PDF's text layer, in the packages' XML
// and on the pages LibreOffice lays out.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, test } from "node:test";
import { launchApp, makeProfile, repoRoot, scriptDialogs } from "./lib/app.mjs";
import { click, exportFormats, writeAutosave } from "./lib/exportDialog.mjs";
import { loadPageModules } from "./lib/pageHarness.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";

const testdata = join(repoRoot, "page/src/output/testdata");
const script = (name) => join(testdata, name);
const TITLE = "長い文章の手引き Long texts";

// The manual and the templates of the page's own layout tests.
const [{ longChapters, extremeTemplates }, { defaultSettings }] = await loadPageModules(
  "/src/output/testdata/templateExtremes.ts",
  "/src/model/settings.ts",
);
const chapters = longChapters();
const templates = extremeTemplates()
  .filter(({ name }) => name === "default" || name === "maximum")
  .map(({ name, template }) => ({ name, template: template.logoPath ? { ...template, logoPath: script("logo.png") } : template }));

/** A chapter as the autosave stores it. */
const savedChapter = ({ id, chapterTitle, chapterGoal, steps }) => ({
  id, chapter_title: chapterTitle, chapter_goal: chapterGoal,
  steps: steps.map(({ id, stepTitle, goal, actions, notes, imageId, imageTime, isManual, candidateImageIds, annotations }) => ({
    id, step_title: stepTitle, goal, actions, notes, image_id: imageId, image_time: imageTime,
    is_manual: isManual, candidate_image_ids: candidateImageIds, annotations,
  })),
});

function run(program, args) {
  return execFileSync(program, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 600_000, maxBuffer: 64 * 1024 * 1024 });
}

const pdfPages = (path) => Number(/^Pages:\s+(\d+)/m.exec(run("pdfinfo", [path]))[1]);

/**
 * Text as compared: compatibility forms (ligatures, shaped Arabic) folded to
 * their letters, without the direction marks a reader puts around the runs
 * it reorders, and no whitespace at all.
 */
const folded = (text) => text.normalize("NFKC").replace(/[\s\u200E\u200F\u202A-\u202E\u2066-\u2069]+/gu, "");

// Starts of a piece, longest first, that find where it is: a short one may
// stand anywhere in a long filler text, a long one may run past a page break.
const ANCHORS = [12, 6, 3, 1];

/**
 * How `wanted` lies in `text`: the pieces in order it splits into (a text
 * that runs on to the next page or slide is split by what stands between),
 * each where its start is first found after the one before and as long as it
 * matches there; or the first characters that are nowhere after it.
 */
function pieces(text, wanted) {
  let at = 0;
  let count = 0;
  for (let rest = wanted; rest; count++) {
    if (text.includes(rest, at)) return { count: count + 1 };
    const found = ANCHORS.map((length) => rest.slice(0, length))
      .map((anchor) => ({ anchor, start: text.indexOf(anchor, at) }))
      .filter(({ start }) => start >= 0);
    if (found.length === 0) return { count, missing: rest.slice(0, 60) };
    // The start found first: in a text that repeats itself, a long start may
    // lie only in a later repeat, past a shorter piece a page break ended. A
    // single letter stands in many texts, so it counts only where no longer
    // start is found.
    const sure = found.filter(({ anchor }) => anchor.length > 1 || anchor === rest);
    const { anchor, start } = (sure.length > 0 ? sure : found).reduce((first, next) => (next.start < first.start ? next : first));
    let length = anchor.length;
    while (length < rest.length && text[start + length] === rest[length]) length++;
    at = start + length;
    rest = rest.slice(length);
  }
  return { count };
}

const RIGHT_TO_LEFT = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/u;
const MIRRORED = { "(": ")", ")": "(", "«": "»", "»": "«", "[": "]", "]": "[" };

/**
 * What of a text with right-to-left words a reader of the page shows is
 * missing: such a line is read in the order it is drawn, so each word (as
 * drawn or reversed) and each mark (or its mirror) must be there, not the
 * text in its stored order.
 */
function missingFromDrawnLine(text, wanted) {
  const words = wanted.split(/[^\p{L}\p{M}\p{N}]+/u).filter(Boolean);
  const marks = [...wanted.replace(/[\p{L}\p{M}\p{N}\s]/gu, "")];
  const reversed = (word) => [...word].reverse().join("");
  return [
    ...words.filter((word) => !text.includes(word) && !text.includes(reversed(word))),
    ...marks.filter((mark) => !text.includes(mark) && !text.includes(MIRRORED[mark] ?? mark)),
  ];
}

/** Every text of the manual, and the header's and footer's as printed on `date`. */
function manualTexts(template, date) {
  const band = (text) => text.replaceAll("{title}", TITLE).replaceAll("{date}", date);
  const steps = chapters.flatMap((chapter) => chapter.steps);
  return [
    TITLE,
    ...chapters.map((chapter) => chapter.chapterTitle),
    ...steps.flatMap((step) => [step.stepTitle, step.goal, ...step.actions, ...step.notes]),
    ...[template.headerText, template.footerText].map(band),
  ].filter((text) => folded(text) !== "");
}

/**
 * The texts of `texts` that `reading` does not hold whole, in at most
 * `maxPieces` pieces; `drawn` for a reading of laid-out pages.
 */
function textsNotWhole(reading, texts, maxPieces, drawn) {
  const text = folded(reading);
  return texts.flatMap((wanted) => {
    const label = `${wanted.slice(0, 40)}… (${wanted.length} chars)`;
    if (drawn && RIGHT_TO_LEFT.test(wanted)) {
      const missing = missingFromDrawnLine(text, wanted.normalize("NFKC"));
      return missing.length ? [`${label}: missing ${missing.join(" ")}`] : [];
    }
    const { missing, count } = pieces(text, folded(wanted));
    if (missing !== undefined) return [`${label}: missing from "${missing}"`];
    return count > maxPieces ? [`${label}: ${count} pieces`] : [];
  });
}

/** Paragraphs of a package's document or slides, each the list of its lines. */
const paragraphLines = (path) => JSON.parse(run("python3", [script("paragraphLines.py"), path]));

// Both templates' files, exported once for all the tests below, and Word's and PowerPoint's laid out by LibreOffice.
const out = join(makeProfile().root, "out");
const converted = join(out, "converted");
const exportDate = new Date();

/** Exports the long manual with `template` through the dialog of a fresh app: `name`.pdf, `name`-docx.docx and `name`-pptx.pptx. */
async function exportThree(standin, name, template) {
  const profile = makeProfile();
  const tmp = join(profile.root, "tmp");
  mkdirSync(tmp, { recursive: true });
  writeAutosave(profile, TITLE, chapters.map(savedChapter));
  writeFileSync(join(profile.dataDir, "settings.json"), JSON.stringify({ app_settings: { ...defaultSettings(), template } }));
  const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, TMPDIR: tmp } });
  try {
    const { session } = app;
    await signIn(session, standin, "long@example.com");
    await click(session, "[data-testid=recovery-restore-button]");
    await session.waitFor("[data-testid=editor-page]", { visible: true });
    scriptDialogs(profile, [join(out, `${name}.pdf`), join(out, `${name}-docx.docx`), join(out, `${name}-pptx.pptx`)]);
    assert.deepEqual(await exportFormats(session, ["docx", "pptx"], 600_000), { status: "completed", message: "" }, name);
  } finally {
    await app.close();
  }
}

before(async () => {
  mkdirSync(out);
  const standin = await startStandin();
  try {
    for (const { name, template } of templates) await exportThree(standin, name, template);
  } finally {
    standin.stop();
  }
  const packages = readdirSync(out).filter((file) => /\.(docx|pptx)$/.test(file)).map((file) => join(out, file));
  run("soffice", [`-env:UserInstallation=file://${join(out, "lo")}`, "--headless", "--convert-to", "pdf", "--outdir", converted, ...packages]);
});

/** Asserts that a reading of the file holds every text of the manual whole; `maxPieces` and `drawn` as for `textsNotWhole`. */
function assertWhole(template, reading, maxPieces, drawn, what) {
  const date = `${exportDate.getFullYear()}/${String(exportDate.getMonth() + 1).padStart(2, "0")}/${String(exportDate.getDate()).padStart(2, "0")}`;
  assert.deepEqual(textsNotWhole(reading, manualTexts(template, date), maxPieces, drawn), [], what);
}

for (const { name, template } of templates) {
  test(`${name} template: the PDF passes qpdf's check and its text holds every text of the manual`, (t) => {
    const pdf = join(out, `${name}.pdf`);
    run("qpdf", ["--check", pdf]);
    const pages = pdfPages(pdf);
    t.diagnostic(`${pages} pages`);
    assertWhole(template, run("pdftotext", [pdf, "-"]), pages, true, "pdftotext");
  });

  for (const format of ["docx", "pptx"]) {
    test(`${name} template: the ${format} is a sound package whose XML and pages laid out by LibreOffice hold every text`, (t) => {
      const path = join(out, `${name}-${format}.${format}`);
      assert.deepEqual(JSON.parse(run("python3", [script("packageCheck.py"), path, "ja-JP", "ja-JP"])).problems, []);
      assert.deepEqual(JSON.parse(run("python3", [script("schemaOrder.py"), path])), []);
      const paragraphs = paragraphLines(path);
      // A line break of any kind inside the note is one break inside its paragraph or bullet.
      const note = paragraphs.find((lines) => lines.some((line) => line.includes("二行目")));
      assert.deepEqual(note?.slice(1), ["二行目", "三行目", "四行目", "五行目", "六行目\tタブの後"]);
      assert.match(note[0], /一行目$/);

      const rendered = join(converted, `${name}-${format}.pdf`);
      const pages = pdfPages(rendered);
      t.diagnostic(`${pages} pages as LibreOffice lays them out`);
      // Word's text is one paragraph; a slide's runs on to the step's next slide.
      assertWhole(template, paragraphs.flat().join("\n"), format === "docx" ? 1 : pages, false, "the XML");
      assertWhole(template, run("pdftotext", [rendered, "-"]), pages, true, "pdftotext of LibreOffice's pages");
    });
  }
}
