import { describe, expect, it } from "vitest";
import { paragraphPieces, type Piece } from "./pdfParagraphPieces";

const textOf = (pieces: Piece[]) => pieces.map((p) => (typeof p === "string" ? p : (p.text as string))).join("");
const breaks = (pieces: Piece[]) => textOf(pieces).match(/[\s\u200B]|[\u3040-\u30FF\u4E00-\u9FFF]/gu)?.length ?? 0;

describe("paragraphPieces", () => {
  it("hands a paragraph of few words over as it is", () => {
    const runs = ["Open the ", { text: "settings", bold: true }, " menu"];
    expect(paragraphPieces(runs, 10)).toEqual([runs]);
  });

  it.each([
    // The runs, the most places to break a piece holds, and what the pieces read, joined.
    ["words", ["word ".repeat(35)], 10, "word ".repeat(35)],
    ["a token cut into runs", [`${"a1b2".repeat(8)}\u200B`.repeat(40)], 16, `${"a1b2".repeat(8)}\u200B`.repeat(40)],
    ["lines, a piece ending at a line end leaving it out", ["line\n".repeat(30)], 8, "line".repeat(30)],
    ["Japanese, never before a small kana or a closing mark", ["設定を開いてください。ちょっと待つ。".repeat(20)], 12, "設定を開いてください。ちょっと待つ。".repeat(20)],
    ["styled runs, each keeping its style", [{ text: "Goal: ", bold: true }, { text: "word ".repeat(50), color: "#111111" }], 7, `Goal: ${"word ".repeat(50)}`],
  ])("%s", (_, runs, most, read) => {
    const pieces = paragraphPieces(runs as Piece[], most);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces.map(textOf).join("").replace(/\n/g, "")).toBe(read.replace(/\n/g, ""));
    for (const piece of pieces) {
      expect(breaks(piece)).toBeLessThanOrEqual(most + 1);
      // A line may not start with a small kana, a prolonged sound mark or a closing mark.
      expect(textOf(piece)).not.toMatch(/^[ぁぃぅぇぉっゃゅょァィゥェォッャュョー。、」]/u);
    }
    for (const piece of pieces) for (const run of piece) if (typeof run !== "string" && run.color) expect(run.color).toBe("#111111");
  });
});
