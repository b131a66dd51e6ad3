import { describe, expect, it } from "vitest";
import { applyLayoutPreset, DEFAULT_SETTINGS, defaultSettings } from "./settings";

describe("default settings", () => {
  it("are handed out as independent deep copies", () => {
    const first = defaultSettings();
    first.template.docx.h1Color = "#123456";
    first.preferences.uiLanguage = "en";
    expect(defaultSettings().template.docx.h1Color).toBe("#000000");
    expect(DEFAULT_SETTINGS.preferences.uiLanguage).toBe("auto");
    expect(defaultSettings().template.pageNumber).not.toBe(defaultSettings().template.pageNumber);
  });

  it("cannot be changed through the shared constant", () => {
    expect(() => {
      (DEFAULT_SETTINGS.template.docx as { h1Color: string }).h1Color = "#FFFFFF";
    }).toThrow(TypeError);
  });

  it("ask for consent and leave automatic annotation off on a new installation", () => {
    const json = JSON.parse(JSON.stringify(defaultSettings()));
    expect(json.preferences.aiConsentAccepted).toBe(false);
    expect(json.template.enableAutoAnnotation).toBe(false);
    expect(json.settingsVersion).toBe(1);
  });

  it("keep the differing size names of the two layouts through JSON", () => {
    const json = JSON.parse(JSON.stringify(defaultSettings()));
    expect(json.template.docx).toMatchObject({ coverTitleFontSize: 28, h1FontSize: 22, h2FontSize: 16 });
    expect(json.template.pptx).toMatchObject({ coverTitleSize: 32, chapterTitleSize: 28, stepTitleSize: 18 });
    expect(json).toEqual(defaultSettings());
  });
});

describe("layout presets", () => {
  it("compact changes exactly its rows and marks the template", () => {
    const before = defaultSettings().template;
    const after = applyLayoutPreset(before, "compact");
    const changed = (a: object, b: object) =>
      Object.keys(a).filter((key) => a[key as keyof typeof a] !== b[key as keyof typeof b]).sort();

    expect(after.preset).toBe("compact");
    expect(changed(before.docx, after.docx)).toEqual(
      ["bodyFontSize", "bodyLineHeight", "h1FontSize", "h2FontSize", "imageWidth", "marginH", "marginV"],
    );
    expect(changed(before.pptx, after.pptx)).toEqual(
      ["bodyFontSize", "bodyLineHeight", "chapterTitleSize", "coverTitleSize", "imageAreaWidth", "stepTitleSize"],
    );
    expect(after.docx.logoWidth).toBe(40);
    expect(after.pptx.hfFontSize).toBe(8);
  });

  it("standard applied to the defaults gives the defaults", () => {
    const template = defaultSettings().template;
    expect(applyLayoutPreset({ ...template, preset: "custom" }, "standard")).toEqual(template);
  });
});
