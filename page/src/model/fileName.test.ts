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
    { what: "a slash is no folder", stem: "Q1/Q2 report", extension: "pdf", expected: "Q1_Q2 report.pdf" },
    { what: "a path is one name, not hidden", stem: "/home/u/.ssh/authorized_keys", extension: "qvproj", expected: "_home_u_.ssh_authorized_keys.qvproj" },
    { what: "a backslash is no folder either", stem: "C:\\Users\\u\\手順", extension: "docx", expected: "C:_Users_u_手順.docx" },
    { what: "NUL, a line break and DEL are plain", stem: "a\u0000b\nc\u007f", extension: "pptx", expected: "a_b_c_.pptx" },
    { what: "leading dots would hide the file", stem: "..hidden", extension: "pdf", expected: "hidden.pdf" },
    { what: "the title's margins are no part of it", stem: "  手順書 \t", extension: "pdf", expected: "手順書.pdf" },
    { what: "an empty title", stem: "", extension: "pdf", expected: "document.pdf" },
    { what: "only slashes", stem: "///", extension: "pdf", expected: "document.pdf" },
    { what: "only dots", stem: "..", extension: "qvproj", expected: "document.qvproj" },
    { what: "only dots, slashes, controls and spaces", stem: " ./\\.\u0001 ", extension: "docx", expected: "document.docx" },
    { what: "underscores of the title's own stay", stem: "___", extension: "pdf", expected: "___.pdf" },
    { what: "a long title full of slashes is still cut to fit", stem: "/".repeat(10) + "a".repeat(300), extension: "pdf", expected: `${"_".repeat(10)}${"a".repeat(241)}.pdf` },
  ];
  for (const c of cases) {
    it(c.what, () => {
      const name = suggestedFileName(c.stem, c.extension);
      expect(name).toBe(c.expected);
      expect(bytes(name)).toBeLessThanOrEqual(MAX_FILE_NAME_BYTES);
      expect(name).not.toMatch(/[/\\\p{Cc}]|^\./u);
    });
  }
});
