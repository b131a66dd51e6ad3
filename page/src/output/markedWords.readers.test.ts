import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { generateDocument } from "./generateDocument";
import { composeOffThread } from "./offThread";
import { fixtureInput, step } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);
vi.mock("@/bridge", () => ({
  invoke: async (command: string, args: { filePath: string }) => {
    if (command !== "read_file_binary") throw new Error(`unexpected ${command}`);
    return new Uint8Array(readFileSync(args.filePath));
  },
}));

// A word longer than its line, made of letters that carry combining marks,
// wraps only between what readers take for one character: copied out of the
// PDF, no line and no word opens with a mark parted from its letter, and the
// word reads back whole.

const WORDS = [
  ["a letter with a mark that has no precomposed form", "x\u0301".repeat(300)],
  ["a letter with a mark that composes", "e\u0301".repeat(300)],
  ["a letter with two marks", "a\u0323\u0302".repeat(200)],
  ["marked letters between plain words", `Start ${"o\u0308".repeat(250)} end`],
] as const;
const FORMATS = ["pdf", "slides"] as const;

const files: Record<string, string> = {};
beforeAll(async () => {
  const folder = readers.scratchFolder();
  for (const [n, [, word]] of WORDS.entries()) {
    const input = fixtureInput({
      chapters: [{ id: "c1", chapterTitle: "Chapter", chapterGoal: "", steps: [step("Step", "img_0002", { goal: word, actions: [], notes: [] })] }],
      outputLanguage: "en",
    });
    files[`${n}.pdf`] = readers.writeFile(folder, `word${n}.pdf`, (await generateDocument("pdf", input))!.bytes);
    files[`${n}.slides`] = readers.writeFile(folder, `word${n}-slides.pdf`, (await composeOffThread("slides", input)).bytes);
  }
}, 300_000);

const pdftotext = (path: string, mode: string[]) => execFileSync("pdftotext", [...mode, path, "-"], { encoding: "utf8" });
const STARTS_WITH_MARK = /^\p{M}/u;
const unspaced = (text: string) => text.replace(/\s/g, "").normalize("NFC");

describe("long words of marked letters in the PDF", { timeout: 60_000 }, () => {
  const cases = WORDS.flatMap(([name, word], n) => FORMATS.flatMap((format) => [[], ["-raw"], ["-layout"]].map((mode) => [name, format, mode, n, word] as const)));

  it.each(cases)("%s, %s %j: every line and word opens with a letter, and the word reads back whole", (_name, format, mode, n, word) => {
    const text = pdftotext(files[`${n}.${format}`], mode);
    const lines = text.split("\n").map((line) => line.trim());
    expect(lines.filter((line) => STARTS_WITH_MARK.test(line))).toEqual([]);
    expect(text.split(/\s+/).filter((w) => STARTS_WITH_MARK.test(w))).toEqual([]);
    expect(unspaced(text)).toContain(unspaced(word));
  });

  it.each(FORMATS)("%s: each drawn word opens with a letter", (format) => {
    for (const n of WORDS.keys()) {
      const words = [...pdftotext(files[`${n}.${format}`], ["-bbox"]).matchAll(/<word [^>]*>([^<]*)<\/word>/g)].map((m) => m[1]);
      expect(words.length).toBeGreaterThan(0);
      expect(words.filter((w) => STARTS_WITH_MARK.test(w))).toEqual([]);
    }
  });
});
