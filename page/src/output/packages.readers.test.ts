import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { OUTPUT_LANGUAGES, type OutputLanguage } from "@/model/settings";
import { generateDocument } from "./generateDocument";
import { getOutputLabels } from "./outputRules";
import { fixtureInput, fixturePath, step } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";

vi.mock("@/bridge", () => ({
  invoke: async (command: string, args: { filePath: string }) => {
    if (command !== "read_file_binary") throw new Error(`unexpected ${command}`);
    return new Uint8Array(readFileSync(args.filePath));
  },
}));

// The Word and PowerPoint packages as strict readers see them: each XML part
// well-formed for xmllint, the content types and relationships naming parts
// that are there, the core properties holding the manual's title, and every
// run in the manual's language.

const SENTENCES: Record<OutputLanguage, string> = {
  ja: "設定画面を開いて、保存ボタンを押します。",
  en: "Open the settings and press the save button.",
  zh: "打开设置界面，然后点击保存按钮。",
  ko: "설정 화면을 열고 저장 버튼을 누릅니다.",
  fr: "Ouvrez les paramètres et appuyez sur « Enregistrer ».",
  it: "Aprite le impostazioni e premete il pulsante Salva.",
  de: "Öffnen Sie die Einstellungen und drücken Sie „Speichern“.",
  es: "Abra la configuración y pulse el botón «Guardar».",
  pt: "Abra as configurações e toque no botão Salvar.",
};
const TAGS: Record<OutputLanguage, [string, string]> = {
  ja: ["ja-JP", "ja-JP"],
  en: ["en-US", ""],
  zh: ["zh-CN", "zh-CN"],
  ko: ["ko-KR", "ko-KR"],
  fr: ["fr-FR", ""],
  it: ["it-IT", ""],
  de: ["de-DE", ""],
  es: ["es-ES", ""],
  pt: ["pt-BR", ""],
};

const shortManual = (language: OutputLanguage) =>
  fixtureInput({
    title: `${language}: ${SENTENCES[language]}`,
    chapters: [
      {
        id: "c1",
        chapterTitle: SENTENCES[language],
        chapterGoal: "",
        steps: [step(SENTENCES[language], "img_0002", { goal: SENTENCES[language], actions: [SENTENCES[language]], notes: [SENTENCES[language]] })],
      },
    ],
    templateSettings: { ...fixtureInput().templateSettings, headerText: "{title} {date}", footerText: SENTENCES[language], headerDivider: true },
    outputLanguage: language,
  });

interface PackageReport {
  problems: string[];
  properties: Record<"title" | "creator" | "lastModifiedBy" | "language" | "application", string | null>;
  runs: number;
  runsInOtherLanguages: string[];
}

function checkPackage(path: string, [tag, eastAsia]: [string, string]): PackageReport {
  const out = execFileSync("python3", [fixturePath("packageCheck.py"), path, tag, eastAsia], { encoding: "utf8", timeout: 60_000 });
  return JSON.parse(out) as PackageReport;
}

// What a pasted text or an answer of the AI can hold: characters XML cannot, and emoji.
const FORBIDDEN = "前\uFFFE\u0001\uD800\uDFFF\uFFFF後 😀";
const forbiddenManual = fixtureInput({
  title: `表紙${FORBIDDEN}`,
  chapters: [{ id: "c1", chapterTitle: `章${FORBIDDEN}`, chapterGoal: "", steps: [step(`手順${FORBIDDEN}`, "img_0001", { goal: `目的${FORBIDDEN}`, actions: [`操作${FORBIDDEN}`], notes: [`補足${FORBIDDEN}`] })] }],
  templateSettings: { ...fixtureInput().templateSettings, headerText: `ヘッダー${FORBIDDEN}`, bodyFont: `Meiryo\u0001` },
});

// A title of 190 characters and a word of 10,000, in boxes made for a line.
const LONG_TITLE =
  "Open the administration console and configure the single sign-on provider for every department, then verify that each user can sign in with their corporate account before the rollout ends";
const LONG_WORD = "w".repeat(10_000);
const longManual = fixtureInput({
  chapters: [
    {
      id: "c1",
      chapterTitle: "Long texts",
      chapterGoal: "",
      steps: [
        step(LONG_TITLE, "img_0002", { goal: "Sign in", actions: ["Press OK"] }),
        step(LONG_WORD, "img_0002", { goal: LONG_WORD, actions: ["Press OK"], notes: [LONG_WORD] }),
      ],
    },
  ],
  outputLanguage: "en",
});

const files: Record<string, string> = {};
beforeAll(async () => {
  const folder = readers.scratchFolder();
  for (const language of OUTPUT_LANGUAGES) {
    for (const format of ["docx", "pptx"] as const) {
      files[`${language}.${format}`] = readers.writeFile(folder, `${language}-${format}.${format}`, (await generateDocument(format, shortManual(language)))!.bytes);
    }
  }
  for (const format of ["docx", "pptx"] as const) {
    files[`forbidden.${format}`] = readers.writeFile(folder, `forbidden-${format}.${format}`, (await generateDocument(format, forbiddenManual))!.bytes);
  }
  files["long.pptx"] = readers.writeFile(folder, "long.pptx", (await generateDocument("pptx", longManual))!.bytes);
  [files["forbidden.docx.pdf"], files["forbidden.pptx.pdf"], files["long.pptx.pdf"]] = readers.officeToPdf(folder, [
    files["forbidden.docx"],
    files["forbidden.pptx"],
    files["long.pptx"],
  ]);
}, 300_000);

describe("Word and PowerPoint packages as strict readers see them", { timeout: 60_000 }, () => {
  const cases = OUTPUT_LANGUAGES.flatMap((language) => (["docx", "pptx"] as const).map((format) => [language, format] as const));

  it.each(cases)("%s %s: well-formed parts that all resolve, the title, this application, every run in the language", (language, format) => {
    const report = checkPackage(files[`${language}.${format}`], TAGS[language]);
    expect(report.problems).toEqual([]);
    expect(report.properties).toEqual({
      title: shortManual(language).title,
      creator: expect.stringMatching(/^Quorvalent \d+\.\d+\.\d+/),
      lastModifiedBy: expect.stringMatching(/^Quorvalent \d+\.\d+\.\d+/),
      language: TAGS[language][0],
      application: "Quorvalent",
    });
    expect(report.runs).toBeGreaterThan(5);
    expect(report.runsInOtherLanguages).toEqual([]);
  });

  it.each(OUTPUT_LANGUAGES)("%s: the fixed labels are in both packages", async (language) => {
    const labels = getOutputLabels(language);
    const word = await readers.zipText(files[`${language}.docx`], "word/document.xml");
    const slides = await Promise.all([1, 2, 3].map((n) => readers.zipText(files[`${language}.pptx`], `ppt/slides/slide${n}.xml`)));
    for (const label of [labels.goal, labels.actions, labels.notes]) {
      expect(word).toContain(label);
      expect(slides.join("")).toContain(label);
    }
  });

  it("PowerPoint: the parts its repair rewrites are written in the form it keeps", async () => {
    const path = files["ja.pptx"];
    const entries = await readers.zipEntries(path);
    const slides = await Promise.all(entries.filter((e) => /^ppt\/slides\/slide\d+\.xml$/.test(e)).map((e) => readers.zipText(path, e)));
    for (const xml of slides) {
      // Solid backgrounds with an effect list (upstream #1442); a text body in every shape, lines too (#1441).
      for (const bg of xml.match(/<p:bgPr>[\s\S]*?<\/p:bgPr>/g) ?? []) expect(bg).toContain("<a:effectLst/>");
      for (const shape of xml.match(/<p:sp>[\s\S]*?<\/p:sp>/g) ?? []) expect(shape).toContain("<p:txBody>");
      // No empty run that ends no paragraph (#913).
      expect(xml).not.toMatch(/<a:r><a:rPr[^>]*\/?>(?:(?!<\/a:r>)[\s\S])*<a:t><\/a:t><\/a:r>(?!<\/a:p>)/);
    }
    expect(slides.join("")).toContain('prst="line"');
    // The notes master without the placeholders PowerPoint strips (#1443), on a theme of its own (#1449).
    expect(await readers.zipText(path, "ppt/notesMasters/notesMaster1.xml")).not.toContain("<p:sp>");
    expect(await readers.zipText(path, "ppt/notesMasters/_rels/notesMaster1.xml.rels")).toContain('Target="../theme/theme2.xml"');
    // No version Office would take for its own, no company of the library's (#1427).
    const app = await readers.zipText(path, "docProps/app.xml");
    expect(app).not.toContain("<AppVersion>");
    expect(app).toContain("<Company></Company>");
    expect(await readers.zipText(files["ja.docx"], "docProps/app.xml")).not.toContain("<AppVersion>");
  });

  it.each(["docx", "pptx"])("%s: characters XML cannot hold are dropped, the rest kept, and LibreOffice opens it", (format) => {
    expect(checkPackage(files[`forbidden.${format}`], TAGS.ja).problems).toEqual([]);
    const text = readers.pdfText(files[`forbidden.${format}.pdf`]).replace(/\s/g, "");
    for (const kept of ["表紙前後", "手順前後", "目的前後", "操作前後", "補足前後", "ヘッダー前後"]) expect(text).toContain(kept);
  });
});

interface Word {
  page: number;
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
  text: string;
}

/** The words of a PDF with their boxes, in points from the page's top left, as poppler finds them. */
function pdfWords(path: string): Word[] {
  const html = execFileSync("pdftotext", ["-bbox", path, "-"], { encoding: "utf8", maxBuffer: 64 << 20 });
  const words: Word[] = [];
  html.split("<page ").slice(1).forEach((page, index) => {
    for (const m of page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)) {
      words.push({ page: index + 1, xMin: Number(m[1]), yMin: Number(m[2]), xMax: Number(m[3]), yMax: Number(m[4]), text: m[5] });
    }
  });
  return words;
}

describe("long texts on the slides", { timeout: 60_000 }, () => {
  // 10 x 5.625 in; a one-line step title's box ends 0.55 in from the top, the text column starts at 6.2 in.
  const [slideW, slideH, titleBottom, textLeft] = [720, 405, 0.55 * 72, 6.2 * 72];
  const tolerance = 1.5;

  it("stay within the slide and their boxes: the title above the content, the texts in their column", () => {
    const words = pdfWords(files["long.pptx.pdf"]);
    for (const w of words) {
      expect(w.xMin, w.text).toBeGreaterThanOrEqual(0);
      expect(w.xMax, w.text).toBeLessThanOrEqual(slideW + tolerance);
      expect(w.yMax, w.text).toBeLessThanOrEqual(slideH + tolerance);
    }
    // Slide 3 holds the long title, slide 4 the long word: the cover, the chapter, then the steps.
    const titleWords = new Set(LONG_TITLE.split(" "));
    const onTitleSlide = words.filter((w) => w.page === 3 && titleWords.has(w.text) && w.text.length > 3 && !["Press"].includes(w.text));
    expect(onTitleSlide.map((w) => w.text).join(" ")).toContain("rollout ends");
    for (const w of onTitleSlide) expect(w.yMax, w.text).toBeLessThanOrEqual(titleBottom + tolerance);
    // The long word's title wraps in a box grown downward across the slide; the texts start in their column under it.
    const longOnes = words.filter((w) => w.page === 4 && /^w{20,}/.test(w.text));
    expect(longOnes.length).toBeGreaterThan(2);
    const inText = longOnes.filter((w) => w.xMin >= textLeft - tolerance);
    const inTitle = longOnes.filter((w) => !inText.includes(w));
    expect(inTitle.length).toBeGreaterThan(0);
    expect(inText.length).toBeGreaterThan(0);
    const contentTop = Math.min(...inText.map((w) => w.yMin));
    for (const w of inTitle) expect(w.yMax).toBeLessThanOrEqual(contentTop + tolerance);
  });
});
