import { describe, expect, it } from "vitest";
import { defaultSettings, type TemplateSettings } from "@/model/settings";
import { normalizeTemplate } from "./normalizeTemplate";

const stored = (fields: Record<string, unknown>) => fields as unknown as Partial<TemplateSettings>;

describe("normalizeTemplate", () => {
  it.each([
    ["no template", undefined, (t: TemplateSettings) => expect(t).toEqual(defaultSettings().template)],
    [
      "heading and cover fonts fall back on the body font",
      stored({ headingFont: "", coverFont: "", bodyFont: "游ゴシック" }),
      (t: TemplateSettings) => expect([t.headingFont, t.coverFont, t.bodyFont]).toEqual(["游ゴシック", "游ゴシック", "游ゴシック"]),
    ],
    [
      "an auto cover date becomes the default, and so do absent header and footer formats",
      stored({ cover: { dateFormat: "auto" } }),
      (t: TemplateSettings) => {
        expect(t.cover).toEqual({ showDate: true, dateFormat: "yyyy/mm/dd" });
        expect([t.headerDateFormat, t.footerDateFormat]).toEqual(["yyyy/mm/dd", "yyyy/mm/dd"]);
      },
    ],
    [
      "a stored auto header date stays",
      stored({ headerDateFormat: "auto", cover: { dateFormat: "ja" } }),
      (t: TemplateSettings) => expect([t.headerDateFormat, t.footerDateFormat]).toEqual(["auto", "ja"]),
    ],
    [
      "heading colours without a value take the stored accent colour",
      stored({ accentColor: "#9933FF", docx: { marginV: 30 }, pptx: {} }),
      (t: TemplateSettings) => {
        expect([t.docx.h1Color, t.pptx.chapterTitleColor, t.docx.marginV, t.docx.marginH]).toEqual(["#9933FF", "#9933FF", 30, 20]);
      },
    ],
    [
      "without either, the default accent colour",
      stored({ docx: {} }),
      (t: TemplateSettings) => expect(t.docx.h1Color).toBe("#14B8A6"),
    ],
    [
      "page-number fields are filled one by one",
      stored({ pageNumber: { position: "top-left" } }),
      (t: TemplateSettings) => expect(t.pageNumber).toEqual({ ...defaultSettings().template.pageNumber, position: "top-left" }),
    ],
  ])("%s", (_, input, check) => {
    const frozen = structuredClone(input);
    const once = normalizeTemplate(input);
    check(once);
    expect(normalizeTemplate(once)).toEqual(once);
    expect(input).toEqual(frozen);
  });
});
