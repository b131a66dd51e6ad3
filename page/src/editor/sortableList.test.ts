import { describe, expect, it } from "vitest";
import { reorderTarget } from "./sortableList";

describe("where a drop moves an item", () => {
  const ids = ["a", "b", "c"];
  it.each([
    ["onto a later item", "a", "c", { from: 0, to: 2 }],
    ["onto an earlier item", "c", "a", { from: 2, to: 0 }],
    ["onto itself", "b", "b", null],
    ["outside the list", "b", null, null],
    ["onto an item of another list", "b", "x", null],
    ["from another list", "x", "a", null],
  ])("%s", (_case, active, over, expected) => {
    const event = { active: { id: active }, over: over === null ? null : { id: over } } as Parameters<typeof reorderTarget>[1];
    expect(reorderTarget(ids, event)).toEqual(expected);
  });
});
