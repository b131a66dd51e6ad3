import { describe, expect, it } from "vitest";
import { MAX_FILE_NAME_BYTES, suggestedFileName } from "./fileName";

const bytes = (text: string) => new TextEncoder().encode(text).length;

describe("suggestedFileName", () => {
  const cases: { what: string; stem: string; extension: string; expected: string }[] = [
    { what: "a short title as it is", stem: "操作手順", extension: "pdf", expected: "操作手順.pdf" },
    { what: "82 Japanese characters fit with .pdf", stem: "業".repeat(82), extension: "pdf", expected: `${"業".repeat(82)}.pdf` },
    { what: "a longer one is cut to whole characters", stem: "業".repeat(100), extension: "docx", expected: `${"業".repeat(83)}.docx` },
    { what: "ASCII to the last byte", stem: "a".repeat(300), extension: "pptx", expected: `${"a".repeat(250)}.pptx` },
    // 250 ASCII bytes leave 1 byte: a 4-byte emoji does not go in halves.
    { what: "never inside a character", stem: `${"a".repeat(250)}😀`, extension: "pdf", expected: `${"a".repeat(250)}.pdf` },
    // A flag is two code points of 4 bytes each; one alone would be a different character.
    { what: "never inside a grapheme", stem: `${"a".repeat(245)}🇯🇵`, extension: "pdf", expected: `${"a".repeat(245)}.pdf` },
    { what: "a combining mark stays with its letter", stem: `${"a".repeat(249)}e\u0301`, extension: "pdf", expected: `${"a".repeat(249)}.pdf` },
  ];
  for (const c of cases) {
    it(c.what, () => {
      const name = suggestedFileName(c.stem, c.extension);
      expect(name).toBe(c.expected);
      expect(bytes(name)).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
    });
  }
});
