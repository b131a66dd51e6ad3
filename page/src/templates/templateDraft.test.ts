import { describe, expect, it } from "vitest";
import { defaultSettings, type TemplateSettings } from "@/model/settings";
import {
  applyPresetToDraft,
  cloneTemplate,
  resetTemplateDraft,
  sameValue,
  setDraftCoverField,
  setDraftDocxField,
  setDraftField,
  setDraftPageNumberField,
  setDraftPptxField,
} from "./templateDraft";

const saved = () => defaultSettings().template;

describe("working-copy operations", () => {
  it.each<[string, (t: TemplateSettings) => TemplateSettings, string]>([
    ["a document margin", (t) => setDraftDocxField(t, "marginV", 30), "custom"],
    ["a document heading colour", (t) => setDraftDocxField(t, "h1Color", "#FF0000"), "custom"],
    ["a slide body size", (t) => setDraftPptxField(t, "bodyFontSize", 14), "custom"],
    ["a font", (t) => setDraftField(t, "bodyFont", "游ゴシック"), "standard"],
    ["the header text", (t) => setDraftField(t, "headerText", "{title}"), "standard"],
    ["a page-number setting", (t) => setDraftPageNumberField(t, "position", "top-left"), "standard"],
    ["the cover date", (t) => setDraftCoverField(t, "showDate", false), "standard"],
    ["the compact preset after an edit", (t) => applyPresetToDraft(setDraftDocxField(t, "h1Color", "#FF0000"), "compact"), "compact"],
  ])("changing %s leaves the preset %s and the argument untouched", (_, change, preset) => {
    const before = saved();
    const frozen = structuredClone(before);
    const after = change(before);
    expect(after.preset).toBe(preset);
    expect(before).toEqual(frozen);
    expect(sameValue(after, before)).toBe(false);
  });

  it("a preset keeps unrelated edits and sets only its own fields", () => {
    const edited = setDraftDocxField(saved(), "h1Color", "#FF0000");
    const spacious = applyPresetToDraft(edited, "spacious");
    expect([spacious.docx.marginH, spacious.docx.imageWidth, spacious.pptx.imageAreaWidth, spacious.docx.h1Color]).toEqual([
      25, 170, 6.5, "#FF0000",
    ]);
  });

  it.each<[string, (t: TemplateSettings) => TemplateSettings, boolean]>([
    ["a clone", (t) => cloneTemplate(t), true],
    ["a font changed and changed back", (t) => setDraftField(setDraftField(t, "bodyFont", "游ゴシック"), "bodyFont", "メイリオ"), true],
    ["the saved preset applied again", (t) => applyPresetToDraft(t, "standard"), true],
    ["a margin changed and changed back (the preset turned custom)", (t) => setDraftDocxField(setDraftDocxField(t, "marginV", 30), "marginV", 20), false],
    ["a nested page-number field", (t) => setDraftPageNumberField(t, "enabled", false), false],
  ])("%s counts as unchanged: %s", (_, change, unchanged) => {
    const template = saved();
    expect(sameValue(change(template), template)).toBe(unchanged);
  });

  it("a clone owns its nested records", () => {
    const template = saved();
    const copy = cloneTemplate(template);
    expect([copy.pageNumber, copy.cover, copy.docx, copy.pptx].some((r, i) => r === [template.pageNumber, template.cover, template.docx, template.pptx][i])).toBe(false);
  });

  it("a reset puts every field the editor shows at its default and keeps the automatic annotation switch", () => {
    let edited = applyPresetToDraft(saved(), "spacious");
    edited = setDraftField(edited, "bodyFont", "游ゴシック");
    edited = setDraftField(edited, "logoPath", "/logo.png");
    edited = setDraftDocxField(edited, "h1Color", "#FF0000");
    edited = setDraftPptxField(edited, "hfFontSize", 12);
    edited = setDraftPageNumberField(edited, "enabled", false);
    edited = setDraftCoverField(edited, "showDate", false);
    edited = setDraftField(edited, "enableAutoAnnotation", true);
    const frozen = structuredClone(edited);

    expect(resetTemplateDraft(edited)).toEqual({ ...defaultSettings().template, enableAutoAnnotation: true });
    expect(edited).toEqual(frozen);
  });
});
