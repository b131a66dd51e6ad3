import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "./index";
import { detectUiLanguage, resolveUiLanguage } from "./language";

afterEach(() => {
  vi.unstubAllGlobals();
  void i18n.changeLanguage(detectUiLanguage());
});

describe("interface language", () => {
  it.each([
    ["ja", "ja"],
    ["ja-JP", "ja"],
    ["en-US", "en"],
    ["en-GB", "en"],
    ["fr-FR", "en"],
    ["zh-CN", "en"],
    ["ko", "en"],
    ["JA-JP", "en"],
    ["", "en"],
  ])("detects %j as %s", (tag, expected) => {
    expect(detectUiLanguage(tag)).toBe(expected);
  });

  it.each([
    ["auto", "ja-JP", "ja"],
    ["auto", "en-GB", "en"],
    ["ja", "en-US", "ja"],
    ["en", "ja-JP", "en"],
    ["de", "ja-JP", "de"],
  ])("resolves the preference %s under %s to %s", (preference, tag, expected) => {
    vi.stubGlobal("navigator", { language: tag });
    expect(resolveUiLanguage(preference)).toBe(expected);
  });

  it("falls back to English for a language without a catalogue, and to the key for a missing text", async () => {
    await i18n.changeLanguage("de");
    expect(i18n.t("common.cancel")).toBe("Cancel");
    expect(i18n.t("common.noSuchKey")).toBe("common.noSuchKey");
  });

  it("fills placeholders as given and leaves unknown ones in place", async () => {
    await i18n.changeLanguage("en");
    expect(i18n.t("analysis.analyzing", { filename: "" })).toBe("Analyzing ");
    expect(i18n.t("update.dialog.available", { version: "<b>2.0</b>" })).toBe("Version <b>2.0</b> is available");
    expect(i18n.t("update.dialog.available")).toBe("Version {{version}} is available");
    expect(i18n.t("templateEditor.sample.notes", { returnObjects: true })).toEqual(["The first launch may take longer to load"]);
  });
});
