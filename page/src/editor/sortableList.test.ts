import { renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { reorderTarget, useSortSensors } from "./sortableList";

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

describe("the sensors of a list", () => {
  // New sensors give every item new handle listeners, so each row of the list would draw again.
  it("keep their identity when the list redraws, and change with the distance", () => {
    const { result, rerender } = renderHook(({ distance }) => useSortSensors(distance), { initialProps: { distance: 5 } });
    const first = result.current;
    rerender({ distance: 5 });
    expect(result.current).toBe(first);
    rerender({ distance: 8 });
    expect(result.current).not.toBe(first);
  });
});
