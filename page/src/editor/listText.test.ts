import { describe, expect, it } from "vitest";
import { listToText, textToList } from "./listText";

describe("a list edited as text", () => {
  it.each([
    ["one item per line", "a\nb", ["a", "b"]],
    ["a blank middle line dropped", "a\n\nb", ["a", "b"]],
    ["a line of spaces dropped, spaces around text kept", "   \n  a  \n\t", ["  a  "]],
    ["a trailing line break dropped", "a\n", ["a"]],
    ["an empty text", "", []],
  ])("%s", (_case, text, list) => {
    expect(textToList(text)).toEqual(list);
  });

  it("writes one item per line", () => {
    expect(listToText(["a", " b "])).toBe("a\n b ");
    expect(listToText([])).toBe("");
  });
});
