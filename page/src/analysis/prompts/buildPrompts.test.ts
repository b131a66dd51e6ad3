import { describe, expect, it } from "vitest";
import { buildAnalysisExamples, buildAnalysisPrompt, buildReviewPrompt, OUTPUT_LANGUAGE_NAMES } from "./buildPrompts";
import { GOLDEN_MANUAL, GOLDEN_TRANSCRIPT } from "./goldenInputs";

const goldenFiles = import.meta.glob<string>("./golden/*.txt", { query: "?raw", import: "default", eager: true });
const golden = (name: string) => goldenFiles[`./golden/${name}`];
const lines = (text: string) => text.split("\n");

describe("prompts match their golden files byte for byte", () => {
  it.each(Object.keys(OUTPUT_LANGUAGE_NAMES))("%s", (code) => {
    expect(buildAnalysisPrompt(GOLDEN_TRANSCRIPT, code)).toBe(golden(`analysis.${code}.txt`));
    expect(buildReviewPrompt(GOLDEN_MANUAL, code)).toBe(golden(`review.${code}.txt`));
  });
});

describe("analysis prompt", () => {
  it.each<[string, string | undefined, string]>([
    ["English", "en", "English"],
    ["absent", undefined, "Japanese"],
    ["a regional tag", "en-US", "Japanese"],
    ["an unknown code", "xx", "Japanese"],
  ])("names the output language for %s", (_, code, name) => {
    const analysis = lines(buildAnalysisPrompt("one line", code));
    expect(analysis).toHaveLength(118);
    expect(analysis[49]).toContain(`MUST be written in ${name}. Only the JSON`);
    expect(analysis[117]).toBe(`Note: Write all text content in ${name} in your actual output.`);
    expect(lines(buildReviewPrompt(GOLDEN_MANUAL, code))[20 + lines(JSON.stringify(GOLDEN_MANUAL, null, 2)).length - 1]).toBe(
      `All text content must be in ${name}. JSON field names remain in English.`,
    );
  });

  it("keeps line 6 empty for an empty transcript", () => {
    expect(lines(buildAnalysisPrompt("", "ja")).slice(4, 8)).toEqual(["## Transcript", "", "", "## Output Format"]);
  });

  it("is plain text: no carriage return, no trailing blanks, em dashes where the text has dashes", () => {
    const analysis = buildAnalysisPrompt("one line", "ja");
    expect(analysis).not.toMatch(/\r|[ \t]\n|\n$/);
    const dashed = lines(analysis).flatMap((line, index) => (line.includes("\u2014") ? [index + 1] : []));
    expect(dashed).toEqual([35, 42, 52]);
    expect(analysis.endsWith(buildAnalysisExamples("Japanese"))).toBe(true);
  });
});

describe("review prompt", () => {
  it("leaves out optional step members the manual does not have, and writes no null for them", () => {
    const review = buildReviewPrompt(GOLDEN_MANUAL, "ja");
    expect(review.match(/"uiElementType"/g)).toHaveLength(1);
    expect(review).not.toContain("null");
    expect(lines(review)).toHaveLength(21 + lines(JSON.stringify(GOLDEN_MANUAL, null, 2)).length);
  });
});
