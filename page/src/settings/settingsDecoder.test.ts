import { describe, expect, it } from "vitest";
import { type AppSettings, defaultSettings } from "@/model/settings";
import { decodeSettings, forgetChanged, withKeptValues } from "./settingsDecoder";

type Fields = Record<string, unknown>;

/** Default settings with some template fields replaced: `{ docx: { marginV: 500 } }`. */
function storedWith(template: Record<string, unknown>): AppSettings {
  const settings = defaultSettings() as unknown as { template: Record<string, Fields | unknown> };
  for (const [key, value] of Object.entries(template)) {
    const current = settings.template[key];
    settings.template[key] = current !== null && typeof current === "object" ? { ...(current as Fields), ...(value as Fields) } : value;
  }
  return settings as unknown as AppSettings;
}

describe("template values out of their editor's range", () => {
  it.each([
    ["a negative body size", { docx: { bodyFontSize: -11 } }, ["docx", "bodyFontSize"], 6],
    ["a zero heading size", { docx: { h1FontSize: 0 } }, ["docx", "h1FontSize"], 8],
    ["a margin wider than the page", { docx: { marginH: 400 } }, ["docx", "marginH"], 50],
    ["a line height of zero", { docx: { bodyLineHeight: 0 } }, ["docx", "bodyLineHeight"], 0.8],
    ["a slide image area wider than the slide", { pptx: { imageAreaWidth: 12 } }, ["pptx", "imageAreaWidth"], 9],
    ["a slide title size below the least", { pptx: { stepTitleSize: 1 } }, ["pptx", "stepTitleSize"], 8],
    ["a page number of 500 points", { pageNumber: { fontSize: 500 } }, ["pageNumber", "fontSize"], 18],
    ["a colour that is no colour", { docx: { bodyColor: "blue" } }, ["docx", "bodyColor"], "#000000"],
    ["a short hex colour", { pptx: { hfColor: "#FFF" } }, ["pptx", "hfColor"], "#000000"],
    ["a bad page-number colour", { pageNumber: { color: "#GGGGGG" } }, ["pageNumber", "color"], "#000000"],
    ["a bad accent colour", { accentColor: "teal" }, ["accentColor"], "#14B8A6"],
  ])("%s is read as the nearest allowed value, and the file keeps what it had", (_, template, path, expected) => {
    const stored = storedWith(template);
    const { settings, kept } = decodeSettings(structuredClone(stored));
    const read = path.reduce<unknown>((fields, key) => (fields as Fields)[key], settings.template);
    expect(read).toBe(expected);
    const storedValue = path.reduce<unknown>((fields, key) => (fields as Fields)[key], stored.template);
    expect(kept).toEqual([{ path: ["template", ...path], value: storedValue }]);
    expect(withKeptValues(settings, kept)).toEqual(stored);
  });

  it.each([
    ["values on the bounds", { docx: { marginV: 5, imageWidth: 190 }, pptx: { bodyLineHeight: 0.6 } }],
    ["empty heading colours, which stand for the accent colour", { docx: { h1Color: "" }, pptx: { chapterTitleColor: "" } }],
  ])("%s pass as they are", (_, template) => {
    const stored = storedWith(template);
    const { settings, kept } = decodeSettings(structuredClone(stored));
    expect(kept).toEqual([]);
    expect(settings).toEqual(stored);
  });

  it("saving the template drops the stored value", () => {
    const { settings, kept } = decodeSettings(storedWith({ docx: { marginV: 500 } }));
    const rest = forgetChanged(kept, "template", settings.template);
    expect(withKeptValues(settings, rest).template.docx.marginV).toBe(50);
  });
});
