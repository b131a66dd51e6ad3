import { DOCX_RANGES, PAGE_NUMBER_SIZE_RANGE, PPTX_RANGES, type Range } from "@/model/templateRanges";
import { defaultSettings, type TemplateSettings } from "@/model/settings";
import type { Chapter } from "@/model/manual";
import { fixturePath, step } from "./fixtureManual";

/** Each number of a ranged section at one end of the range the template editor allows. */
function atEnd<T extends object>(section: T, ranges: Readonly<Record<string, Range>>, end: 0 | 1): T {
  const fields = { ...section } as Record<string, unknown>;
  for (const [key, range] of Object.entries(ranges)) fields[key] = range[end];
  return fields as T;
}

/** A header or footer that fills its band: several of each token among words. */
const FULL_BAND = "{title} 社外秘 {date} — {title} / Confidential {date} · {title} {date} rev.";

function withEnd(end: 0 | 1): TemplateSettings {
  const base = defaultSettings().template;
  return {
    ...base,
    logoPath: fixturePath("logo.png"),
    headerText: FULL_BAND,
    footerText: FULL_BAND,
    headerDivider: true,
    footerDivider: true,
    docx: atEnd(base.docx, DOCX_RANGES, end),
    pptx: atEnd(base.pptx, PPTX_RANGES, end),
    pageNumber: { ...base.pageNumber, fontSize: PAGE_NUMBER_SIZE_RANGE[end] },
  };
}

/**
 * The templates a layout must hold at: the default, every ranged field at its
 * minimum, every one at its maximum, and the default with a logo and a header
 * and footer full of tokens.
 */
export function extremeTemplates(): { name: string; template: TemplateSettings }[] {
  const base = defaultSettings().template;
  return [
    { name: "default", template: base },
    { name: "minimum", template: withEnd(0) },
    { name: "maximum", template: withEnd(1) },
    { name: "full bands", template: { ...base, logoPath: fixturePath("logo.png"), headerText: FULL_BAND, footerText: FULL_BAND } },
  ];
}

/** Deterministic filler of `length` characters, words separated by spaces. */
export function longText(length: number, word = "Lorem ipsum dolor sit amet"): string {
  return (word + " ").repeat(Math.ceil(length / (word.length + 1))).slice(0, length).trimEnd();
}

/**
 * A manual of texts longer than any box: a 3,000-character goal, a step with
 * 50 actions and a 1,200-character note, a 10,000-character word, Japanese
 * with other scripts inside it, and line breaks of every kind inside texts.
 */
export function longChapters(): Chapter[] {
  const actions = Array.from({ length: 50 }, (_, i) => `操作 ${i + 1}: ボタン「保存」を押して Save the file #${i + 1}`);
  return [
    {
      id: "long1",
      chapterTitle: "長い手順の章 Long texts",
      chapterGoal: "",
      steps: [
        step("目的が長い手順", "img_0001", { goal: longText(3000), actions: ["一つ目の操作"], notes: ["短いメモ"] }),
        step("操作が50個ある手順", "img_0002", { goal: "多くの操作", actions, notes: [longText(1200, "メモの文章です。")] }),
        step("一語が長い手順", "img_0001", { goal: "x".repeat(10000), actions: ["y".repeat(10000)] }),
      ],
    },
    {
      id: "long2",
      chapterTitle: "多言語の章",
      chapterGoal: "",
      steps: [
        step("日本語に他の文字を含む", "img_0002", {
          goal: "設定画面で English と 한국어 と 中文 と Ελληνικά と Русский を確認する",
          actions: ["עברית עם English בפנים (1)", "العربية «نص» مع English 123", "「مرحبا بالعالم」を選ぶ"],
          notes: ["一行目\r\n二行目\n三行目\r四行目\u2028五行目\u2029六行目\tタブの後"],
        }),
      ],
    },
  ];
}

/** A word of `length` letters with no place to break. */
const oneWord = (length: number, letter: string) => letter.repeat(length);

/**
 * A manual whose titles are longer than any title box: the manual's title, a
 * chapter's and a step's of 2,000 characters among spaces, and of 10,000
 * without a space.
 */
export function longTitleManual(): { title: string; chapters: Chapter[] } {
  const texts = { goal: "短い目的", actions: ["一つ目の操作"], notes: ["短いメモ"] };
  return {
    title: `${longText(2000, "Manual title words")} ${oneWord(10000, "m")}`,
    chapters: [
      {
        id: "titles1",
        chapterTitle: longText(2000, "Chapter heading text"),
        chapterGoal: "",
        steps: [step(longText(2000, "Step title words here"), "img_0001", texts), step("短い手順", "img_0002", texts)],
      },
      {
        id: "titles2",
        chapterTitle: oneWord(10000, "c"),
        chapterGoal: "",
        steps: [step(oneWord(10000, "s"), "img_0002", texts)],
      },
    ],
  };
}
