import { describe, expect, it } from "vitest";
import { en } from "./en";
import { ja } from "./ja";

type Tree = { [key: string]: string | string[] | Tree };

function leaves(tree: Tree, prefix = ""): Array<[string, string | string[]]> {
  return Object.entries(tree).flatMap(([key, value]) => {
    const path = prefix ? `${prefix}.${key}` : key;
    return typeof value === "string" || Array.isArray(value) ? [[path, value] as [string, string | string[]]] : leaves(value, path);
  });
}

function placeholders(text: string | string[]): string[] {
  const joined = Array.isArray(text) ? text.join("\n") : text;
  return [...joined.matchAll(/\{\{(\w+)\}\}/g)].map((match) => match[1]).sort();
}

const jaLeaves = leaves(ja as Tree);
const enLeaves = leaves(en as Tree);

describe("message catalogues", () => {
  it("carry the same keys in the same order", () => {
    expect(enLeaves.map(([key]) => key)).toEqual(jaLeaves.map(([key]) => key));
  });

  it("carry the same placeholders for every key", () => {
    const enByKey = new Map(enLeaves);
    const mismatches = jaLeaves
      .filter(([key, text]) => placeholders(text).join() !== placeholders(enByKey.get(key) ?? "").join())
      .map(([key]) => key);
    expect(mismatches).toEqual([]);
  });

  it("keep keys within four levels and use double braces only", () => {
    for (const [key, text] of [...jaLeaves, ...enLeaves]) {
      expect(key.split(".").length, key).toBeLessThanOrEqual(4);
      const joined = Array.isArray(text) ? text.join("") : text;
      expect(joined.replace(/\{\{\w+\}\}/g, ""), key).not.toMatch(/\{\{|\}\}/);
    }
  });

  it.each([
    ["templateEditor.sample.actions", 3],
    ["templateEditor.sample.notes", 1],
  ])("has %s as a list of %i texts in both languages", (key, length) => {
    for (const catalogue of [jaLeaves, enLeaves]) {
      const text = new Map(catalogue).get(key);
      expect(Array.isArray(text) && text.length).toBe(length);
    }
  });

  it("has a text for every key built at run time", () => {
    const keys = new Set(jaLeaves.map(([key]) => key));
    const built = [
      ...["EXTRACTING_AUDIO", "TRANSCRIBING", "CREATING_LIGHT_VIDEO", "ANALYZING_CONTENT", "EXTRACTING_IMAGES", "AUTO_ANNOTATING"].map(
        (status) => `analysis.steps.${status}`,
      ),
      ...["network", "signature", "unknown"].map((kind) => `update.error.${kind}`),
      ...["left", "center", "right"].map((side) => `templateEditor.align.${side}`),
      ...["currentTotal", "current"].map((format) => `templateEditor.pageNumber.formats.${format}`),
      ...["compact", "standard", "spacious"].map((preset) => `templateEditor.presets.${preset}`),
      ...["text", "layout", "page"].map((tab) => `templateEditor.tabs.${tab}`),
    ];
    expect(built.filter((key) => !keys.has(key))).toEqual([]);
  });
});
