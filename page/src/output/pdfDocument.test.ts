import { describe, expect, it } from "vitest";
import { buildDocDefinition } from "./pdfDocument";
import { buildSlideDocDefinition } from "./slidePdf";
import { fixtureInput } from "./testdata/fixtureManual";

describe("what both PDF layouts say of themselves", () => {
  it.each([
    ["ja", "操作マニュアル", "ja-JP", "操作マニュアル", "NotoSansJP"],
    ["zh", "", "zh-CN", "Untitled", "NotoSansSC"],
    ["ko", "설명서", "ko-KR", "설명서", "NotoSansKR"],
    ["fr", "Guide", "fr-FR", "Guide", "NotoSansJP"],
    ["pt", "Guia", "pt-BR", "Guia", "NotoSansJP"],
  ] as const)("%s, title %j: language %s, title %j, default font %s", (outputLanguage, title, language, shownTitle, font) => {
    for (const definition of [buildDocDefinition(fixtureInput({ outputLanguage, title })), buildSlideDocDefinition(fixtureInput({ outputLanguage, title }))]) {
      expect(definition).toMatchObject({
        language,
        info: { title: shownTitle, author: "Quorvalent 1.0.0", creator: "Quorvalent 1.0.0", producer: "Quorvalent 1.0.0" },
        defaultStyle: { font },
      });
      expect(definition).not.toHaveProperty("fontFamily");
    }
  });

  it("names the host's version as its maker, as the Word and PowerPoint files do", () => {
    const input = { ...fixtureInput({ title: "Guide" }), appVersion: "2.3.4" };
    for (const definition of [buildDocDefinition(input), buildSlideDocDefinition(input)]) {
      expect(definition).toMatchObject({ info: { author: "Quorvalent 2.3.4", creator: "Quorvalent 2.3.4", producer: "Quorvalent 2.3.4" } });
    }
  });
});
