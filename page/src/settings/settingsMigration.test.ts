import { describe, expect, it } from "vitest";
import { defaultSettings } from "@/model/settings";
import { migrateSettings, unmigratable } from "./settingsMigration";

type Stored = Record<string, unknown>;
const legacy = (template: Stored, rest: Stored = {}): Stored => ({ template, ...rest });
const current = (template: Stored, rest: Stored = {}): Stored => ({ settingsVersion: 1, template, ...rest });

describe("migrateSettings colours", () => {
  it.each<[string, Stored, (s: ReturnType<typeof migrateSettings>) => unknown, unknown]>([
    ["a legacy grey heading-2 colour turns black", legacy({ docx: { h2Color: "#374151" } }), (s) => s.template.docx.h2Color, "#000000"],
    ["a current grey stays", current({ docx: { h2Color: "#374151" } }), (s) => s.template.docx.h2Color, "#374151"],
    ["greys match in lower case too", legacy({ docx: { h2Color: "#71717a" } }), (s) => s.template.docx.h2Color, "#000000"],
    ["another legacy colour stays", legacy({ docx: { h2Color: "#FF6600" } }), (s) => s.template.docx.h2Color, "#FF6600"],
    ["legacy without accent or h1 maps the default accent to black", legacy({}), (s) => s.template.docx.h1Color, "#000000"],
    ["legacy teal accent without h1 gives a black h1", legacy({ accentColor: "#14B8A6" }), (s) => s.template.docx.h1Color, "#000000"],
    ["legacy teal accent itself stays", legacy({ accentColor: "#14B8A6" }), (s) => s.template.accentColor, "#14B8A6"],
    ["legacy red accent stands in for h1", legacy({ accentColor: "#FF0000" }), (s) => s.template.docx.h1Color, "#FF0000"],
    ["current accent fills an empty h1", current({ accentColor: "#FF0000", docx: { h1Color: "" } }), (s) => s.template.docx.h1Color, "#FF0000"],
    ["current accent fills a missing chapter title colour", current({ accentColor: "#FF0000" }), (s) => s.template.pptx.chapterTitleColor, "#FF0000"],
    ["a legacy grey on the slides turns black", legacy({ pptx: { stepTitleColor: "#888888" } }), (s) => s.template.pptx.stepTitleColor, "#000000"],
    ["a legacy grey page number turns black", legacy({ pageNumber: { color: "#18181B" } }), (s) => s.template.pageNumber.color, "#000000"],
    ["annotation colours are never mapped", legacy({}, { annotation: { defaultRectColor: "#374151" } }), (s) => s.annotation.defaultRectColor, "#374151"],
    ["a version below 1 counts as legacy", legacy({ docx: { hfColor: "#374151" } }, { settingsVersion: 0 }), (s) => s.template.docx.hfColor, "#000000"],
  ])("%s", (_name, stored, pick, expected) => {
    expect(pick(migrateSettings(stored))).toBe(expected);
  });
});

describe("migrateSettings fields", () => {
  it("takes the body font for missing heading and cover fonts", () => {
    const { template } = migrateSettings(current({ bodyFont: "游ゴシック" }));
    expect([template.bodyFont, template.headingFont, template.coverFont]).toEqual(["游ゴシック", "游ゴシック", "游ゴシック"]);
  });

  it("replaces an auto cover date and carries it into missing header and footer formats", () => {
    const { template } = migrateSettings(current({ cover: { dateFormat: "auto" } }));
    expect([template.cover.dateFormat, template.headerDateFormat, template.footerDateFormat]).toEqual([
      "yyyy/mm/dd",
      "yyyy/mm/dd",
      "yyyy/mm/dd",
    ]);
  });

  it("keeps a stored empty header date format and takes the cover's for a null footer one", () => {
    const { template } = migrateSettings(
      current({ headerDateFormat: "", footerDateFormat: null, cover: { dateFormat: "dd.mm.yyyy" } }),
    );
    expect([template.headerDateFormat, template.footerDateFormat]).toEqual(["", "dd.mm.yyyy"]);
  });

  it("fills every other preference with its default", () => {
    expect(migrateSettings({ preferences: { outputLanguage: "en" } }).preferences).toEqual({
      ...defaultSettings().preferences,
      outputLanguage: "en",
    });
  });

  it("drops unknown top-level keys and keeps unknown keys inside sections", () => {
    const migrated = migrateSettings(
      current({ docx: { futureField: 3 } }, { extra: true, preferences: { futurePreference: "x" } }),
    ) as unknown as Record<string, Record<string, unknown>>;
    expect(Object.keys(migrated)).toEqual(["settingsVersion", "preferences", "template", "annotation"]);
    expect(migrated.preferences.futurePreference).toBe("x");
    expect((migrated.template.docx as Record<string, unknown>).futureField).toBe(3);
  });

  it("replaces a sub-object whole, one level deep", () => {
    const { template } = migrateSettings(current({ docx: { marginV: 30 } }));
    expect(template.docx.marginV).toBe(30);
    expect(template.docx.marginH).toBe(20);
  });

  it.each([["text"], [42], [true], [["array"]]])("gives the defaults for a stored %j", (stored) => {
    expect(migrateSettings(stored)).toEqual(defaultSettings());
  });

  it("always writes the current version and leaves the stored object untouched", () => {
    const stored = { settingsVersion: 7, template: { docx: { h2Color: "#374151" } } };
    const snapshot = structuredClone(stored);
    expect(migrateSettings(stored).settingsVersion).toBe(1);
    expect(stored).toEqual(snapshot);
  });
});

describe("a stored value the migration cannot build on", () => {
  it.each<[string, unknown, string | null]>([
    ["text", "en", "app_settings is a string, not an object"],
    ["a number", 42, "app_settings is a number, not an object"],
    ["a list", [{ preferences: {} }], "app_settings is a list, not an object"],
    ["preferences as text", { preferences: "en" }, "app_settings.preferences is not an object"],
    ["a template as a list", { template: [1, 2] }, "app_settings.template is not an object"],
    ["annotation settings as a number", { settingsVersion: 1, annotation: 3 }, "app_settings.annotation is not an object"],
    ["a Word part as text", legacy({ docx: "dark" }), "app_settings.template.docx is not an object"],
    ["a cover as a list", current({ cover: [] }), "app_settings.template.cover is not an object"],
    // What the migration takes silently: older, incomplete, empty or ill-typed fields.
    ["an empty object", {}, null],
    ["a legacy object", legacy({ docx: { h2Color: "#374151" } }), null],
    ["null sections", { preferences: null, template: { docx: null } }, null],
    ["fields of the wrong type", current({ docx: { marginV: "20" } }, { preferences: { uiLanguage: 5 } }), null],
    ["an unknown top-level key of any shape", { future: [1], settingsVersion: "x" }, null],
  ])("%s: %s", (_, stored, fault) => {
    expect(unmigratable(stored)).toBe(fault);
  });
});
