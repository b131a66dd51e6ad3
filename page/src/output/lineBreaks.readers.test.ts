import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { generateDocument } from "./generateDocument";
import { fixtureInput, fixturePath, fixtureTemplate, step } from "./testdata/fixtureManual";
import * as readers from "./testdata/readers";

vi.mock("./pdfFontAsset", async () => (await import("./testdata/fontsFromDisk")).fontAssetFromDisk);
vi.mock("@/bridge", () => ({
  invoke: async (command: string, args: { filePath: string }) => {
    if (command !== "read_file_binary") throw new Error(`unexpected ${command}`);
    return new Uint8Array(readFileSync(args.filePath));
  },
}));

// A line break typed or pasted into any text is one break inside that
// paragraph or bullet in every format, whichever kind it is (two of them
// make a blank line); a tab stays within its line. Each file is read back by readers of its own format.

const BREAKS = { LF: "\n", "CR LF": "\r\n", CR: "\r", "U+2028": "\u2028", "U+2029": "\u2029", "a blank line": "\n\r\n" } as const;
type Kind = keyof typeof BREAKS | "tab";
const BREAK_KINDS = Object.keys(BREAKS) as (keyof typeof BREAKS)[];
const KINDS: Kind[] = [...BREAK_KINDS, "tab"];
const FORMATS = ["pdf", "docx", "pptx"] as const;
// Each text of the manual: the words on either side of its break.
const TEXTS = ["Title", "Chapter", "Step", "Goal", "Action", "Note", "Head", "Foot"] as const;

const joined = (kind: Kind, word: string) => `${word}One${kind === "tab" ? "\t" : BREAKS[kind]}${word}Two`;

function manual(kind: Kind) {
  const text = (word: (typeof TEXTS)[number]) => joined(kind, word);
  return fixtureInput({
    title: text("Title"),
    chapters: [
      {
        id: "c1",
        chapterTitle: text("Chapter"),
        chapterGoal: "",
        steps: [step(text("Step"), "img_0002", { goal: text("Goal"), actions: [text("Action")], notes: [text("Note")] })],
      },
    ],
    templateSettings: fixtureTemplate({ headerText: text("Head"), footerText: text("Foot") }),
    outputLanguage: "en",
  });
}

const files: Record<string, string> = {};
beforeAll(async () => {
  const folder = readers.scratchFolder();
  for (const kind of KINDS) {
    for (const format of FORMATS) {
      const document = await generateDocument(format, manual(kind));
      files[`${kind}.${format}`] = readers.writeFile(folder, `${kind.replace(/\W/g, "")}.${format}`, document!.bytes);
    }
  }
}, 300_000);

/** The paragraphs of a package, each as its lines. */
function packageParagraphs(path: string): string[][] {
  return JSON.parse(execFileSync("python3", [fixturePath("paragraphLines.py"), path], { encoding: "utf8" })) as string[][];
}

/** The PDF's text lines in reading order, as poppler extracts them. */
function pdfLines(path: string): string[] {
  return execFileSync("pdftotext", [path, "-"], { encoding: "utf8" })
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The texts whose lines all show: the slides' header and footer bands hold
// one line, and the bands and titles no more than two; what does not fit
// there is the boxes' own fit.
const ONE_LINE = ["Head", "Foot"];
const TWO_LINES = ["Title", "Step", "Head", "Foot"];
const shownIn = (kind: Kind, format: (typeof FORMATS)[number]) =>
  TEXTS.filter((word) => !(format === "pptx" && ONE_LINE.includes(word)) && !(kind === "a blank line" && TWO_LINES.includes(word)));

describe("line breaks and tabs inside texts", { timeout: 60_000 }, () => {
  const breaks = BREAK_KINDS.flatMap((kind) => FORMATS.map((format) => [kind, format] as const));

  it.each(breaks)("%s in %s: the two lines of each text in one paragraph, one after the other", (kind, format) => {
    const path = files[`${kind}.${format}`];
    if (format === "pdf") {
      const lines = pdfLines(path);
      for (const word of shownIn(kind, format)) {
        const at = lines.findIndex((line) => line.endsWith(`${word}One`));
        expect(at, `${word} in ${lines.join(" | ")}`).toBeGreaterThanOrEqual(0);
        expect(lines[at + 1], word).toMatch(new RegExp(`^${word}Two`));
      }
      return;
    }
    const paragraphs = packageParagraphs(path);
    const between = kind === "a blank line" ? [""] : [];
    for (const word of shownIn(kind, format)) {
      const holding = paragraphs.filter((lines) => lines.some((line) => line.includes(`${word}One`) || line.includes(`${word}Two`)));
      expect(holding.length, word).toBeGreaterThan(0);
      // Every paragraph that holds the text holds it whole, broken once, in the same place.
      for (const lines of holding) {
        const at = lines.findIndex((line) => line.endsWith(`${word}One`));
        expect(at, `${word} in ${JSON.stringify(lines)}`).toBeGreaterThanOrEqual(0);
        expect(lines.slice(at + 1, at + 2 + between.length), word).toEqual([...between, `${word}Two`]);
      }
    }
  });

  it.each(FORMATS)("a tab in %s stays within its line", (format) => {
    const path = files[`tab.${format}`];
    const lines = format === "pdf" ? pdfLines(path) : packageParagraphs(path).flat();
    for (const word of shownIn("tab", format)) {
      const line = lines.find((l) => l.includes(`${word}One`));
      expect(line, word).toMatch(format === "pdf" ? new RegExp(`${word}One\\s+${word}Two`) : new RegExp(`${word}One\\t${word}Two`));
    }
  });
});
