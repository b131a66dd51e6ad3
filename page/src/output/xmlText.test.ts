import { describe, expect, it } from "vitest";
import { xmlAttribute, xmlSafeText } from "./xmlText";

describe("xml text", () => {
  it.each([
    ["NUL and other controls", "a\u0000b\u0007c\u001F", "abc"],
    ["tab, line feed and carriage return", "a\tb\nc\r", "a\tb\nc\r"],
    ["an unpaired surrogate", "a\uD800b\uDC00c", "abc"],
    ["a surrogate pair", "a😀b", "a😀b"],
    ["the two non-characters", "a\uFFFEb\uFFFF", "ab"],
  ])("%s", (_, text, expected) => expect(xmlSafeText(text)).toBe(expected));

  it("escapes an attribute value", () => {
    expect(xmlAttribute(`Font "Pro" & <Co>'s\u0000`)).toBe("Font &quot;Pro&quot; &amp; &lt;Co&gt;&apos;s");
  });
});
