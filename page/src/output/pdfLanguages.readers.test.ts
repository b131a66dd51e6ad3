import { beforeAll, describe, expect, it, vi } from "vitest";
import { OUTPUT_LANGUAGES, type OutputLanguage } from "@/model/settings";
import { composeInThread } from "./composeInThread";
import { getOutputLabels } from "./outputRules";
import { fixtureTemplate, step } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);

// A sentence of each output language, and a name in another script where a
// manual of that language may well hold one.
const SENTENCES: Record<OutputLanguage, string> = {
  ja: "設定画面で「保存」を押します。製品名: 갤럭시 탭、设置向导",
  en: "Press “Save” to keep the changes — it's quick.",
  zh: "请点击“保存”按钮以确认您的设置。产品：삼성 갤럭시、ソフト",
  ko: "설정 화면에서 「저장」 버튼을 누르십시오. 中文名：设置向导",
  fr: "Cliquez sur « Enregistrer » : ça évite les pertes, où qu'on soit.",
  it: "Fai clic su «Salva»: è più sicuro così, perché sì.",
  de: "Klicken Sie auf „Speichern“, um Änderungen größer und schöner zu übernehmen.",
  es: "¿Pulsó «Guardar»? ¡Sí, señor! Año y acción.",
  pt: "Clique em “Salvar” para manter as alterações: não há ação extra à vista.",
};

/** The manual of one language: its labels, its sentence in every kind of text, its "auto" date in the header. */
function manualOf(language: OutputLanguage) {
  const sentence = SENTENCES[language];
  return {
    title: sentence.slice(0, 12),
    chapters: [{ id: "c1", chapterTitle: sentence, chapterGoal: "", steps: [step(sentence, "", { goal: sentence, actions: [sentence], notes: [sentence] })] }],
    images: {},
    templateSettings: fixtureTemplate({ headerText: "{date}", headerDateFormat: "auto" }),
    outputLanguage: language,
  };
}

/** The characters a reader should give back: every one of the texts but spaces. */
function expectedCharacters(language: OutputLanguage): string[] {
  const labels = getOutputLabels(language);
  return [...new Set([...`${labels.goal}${labels.actions}${labels.notes}${SENTENCES[language]}`])].filter((c) => c.trim());
}

const files: Record<string, string> = {};

beforeAll(async () => {
  const folder = readers.scratchFolder();
  for (const language of OUTPUT_LANGUAGES) {
    for (const kind of ["pdf", "slides"] as const) {
      const document = await composeInThread(kind, manualOf(language));
      files[`${kind}-${language}`] = readers.writeFile(folder, `${kind}-${language}.pdf`, document.bytes);
    }
  }
}, 300_000);

describe.each(OUTPUT_LANGUAGES.flatMap((language) => (["pdf", "slides"] as const).map((kind) => [kind, language] as const)))(
  "%s in %s",
  { timeout: 60_000 },
  (kind, language) => {
    it("gives back every character of the labels and the texts, in embedded fonts only", () => {
      const path = files[`${kind}-${language}`];
      const text = readers.pdfText(path).replace(/\s/g, "");
      expect(expectedCharacters(language).filter((c) => !text.includes(c))).toEqual([]);
      const fonts = readers.pdfFontList(path);
      expect(fonts.length).toBeGreaterThan(0);
      expect(fonts.filter((font) => !font.embedded)).toEqual([]);
    });
  },
);

describe("the faces each language prints in", { timeout: 60_000 }, () => {
  it.each([
    // Each language's own face, and the faces of the other scripts its manual holds.
    ["en", ["NotoSansJP"]],
    ["ja", ["NotoSansJP", "NotoSansKR", "NotoSansSC"]],
    ["zh", ["NotoSansKR", "NotoSansSC"]],
    ["ko", ["NotoSansKR", "NotoSansSC"]],
  ] as const)("%s: %j", (language, families) => {
    const names = readers.pdfFontList(files[`pdf-${language}`]).map((font) => font.name.replace(/^[A-Z]{6}\+/, "").replace(/-.*/, ""));
    expect([...new Set(names)].sort()).toEqual(families);
  });

  it("names the language, the title and this application in the document's properties", () => {
    const properties = readers.pdfProperties(files["pdf-zh"]);
    expect(properties).toMatchObject({ Title: SENTENCES.zh.slice(0, 12), Author: "Quorvalent 1.0.0", Creator: "Quorvalent 1.0.0", Producer: "Quorvalent 1.0.0" });
    expect(JSON.stringify(properties)).not.toMatch(/pdfmake/i);
  });
});

// Scripts that none of the faces has: their letters print as boxes, and a
// reader still gives every one of them back, in the order written (the
// words of the right-to-left scripts are drawn as written, left to right).
describe("text in scripts no face has", { timeout: 60_000 }, () => {
  const TEXTS = [
    ["Hebrew", "עברית עם English בפנים (1)"],
    ["Arabic", "العربية «نص» مع English 123"],
    ["Arabic in Japanese brackets", "「مرحبا بالعالم」を選ぶ"],
    ["Thai", "กดปุ่มบันทึก แล้วรอ"],
    ["Devanagari", "सेटिंग्स खोलें और सहेजें"],
    ["Ethiopic", "ቅንብሮችን ያስቀምጡ።"],
  ] as const;
  const texts: Record<string, string> = {};

  beforeAll(async () => {
    const folder = readers.scratchFolder();
    const actions = TEXTS.map(([, text]) => text);
    const manual = { ...manualOf("ja"), chapters: [{ id: "c1", chapterTitle: "章", chapterGoal: "", steps: [step("手順", "", { actions })] }] };
    for (const kind of ["pdf", "slides"] as const) {
      const path = readers.writeFile(folder, `uncovered-${kind}.pdf`, (await composeInThread(kind, manual)).bytes);
      texts[kind] = readers.pdfDrawnText(path).replace(/\s/g, "");
    }
  }, 120_000);

  it.each((["pdf", "slides"] as const).flatMap((kind) => TEXTS.map(([script, text]) => [kind, script, text] as const)))(
    "%s: %s comes back whole",
    (kind, _, text) => {
      expect(texts[kind]).toContain(text.replace(/\s/g, ""));
    },
  );
});
