import { describe, expect, it } from "vitest";
import { drawingKey, KEPT_DRAWING_BYTES, keepDrawing, startCollection, keptDrawing, keptDrawingBytes } from "./keptDrawings";

// Views of one buffer: sized like real drawings without holding that much memory.
const backing = new ArrayBuffer(KEPT_DRAWING_BYTES + 1);
const drawingOf = (bytes: number) => new Uint8Array(backing, 0, bytes);
const third = Math.floor(KEPT_DRAWING_BYTES / 3) + 1;
const rect = { id: "r", type: "rect" as const, x: 1, y: 2, width: 3, height: 4, color: "#FF0000" };

describe("kept drawings", () => {
  it("tells apart everything a drawing is drawn from, and keeps nothing for a file without a version", () => {
    const base = ["s", "img", "v1", [rect], null] as const;
    const keys = [
      drawingKey(...base),
      drawingKey("s2", "img", "v1", [rect], null),
      drawingKey("s", "img2", "v1", [rect], null),
      drawingKey("s", "img", "v2", [rect], null),
      drawingKey("s", "img", "v1", [{ ...rect, x: 2 }], null),
      drawingKey("s", "img", "v1", [rect], { x: 0, y: 0, width: 10, height: 10 }),
    ];
    expect(new Set(keys).size).toBe(keys.length);
    expect(drawingKey(...base)).toBe(keys[0]);
    expect(drawingKey("s", "img", undefined, [rect], null)).toBeUndefined();
    expect(drawingKey("s", "img", "", [rect], null)).toBeUndefined();
  });

  it("lets go of drawings the collection under way has not used, keeps a drawing of nothing, and only the current session", () => {
    startCollection("s1");
    keepDrawing("a", "s1", drawingOf(third));
    keepDrawing("b", "s1", drawingOf(third));
    startCollection("s1");
    expect(keptDrawing("a")?.byteLength).toBe(third);
    keepDrawing("c", "s1", drawingOf(third));
    expect(keptDrawing("b")).toBeUndefined();
    // No room left but by pushing out what this collection used: not kept.
    keepDrawing("d", "s1", drawingOf(third));
    expect(["a", "c", "d"].map((key) => keptDrawing(key) !== undefined)).toEqual([true, true, false]);
    expect(keptDrawingBytes()).toBe(2 * third);

    // Larger than the whole bound: not kept, and nothing else is pushed out for it.
    startCollection("s1");
    keepDrawing("huge", "s1", drawingOf(KEPT_DRAWING_BYTES + 1));
    expect(keptDrawing("huge")).toBeUndefined();
    expect(keptDrawingBytes()).toBe(2 * third);

    keepDrawing("nothing drawn", "s1", null);
    expect(keptDrawing("nothing drawn")).toBeNull();
    keepDrawing("a", "s1", drawingOf(10));
    expect(keptDrawingBytes()).toBe(third + 10);

    keepDrawing("other", "s2", drawingOf(5));
    startCollection("s2");
    expect(["a", "c", "nothing drawn"].map(keptDrawing)).toEqual([undefined, undefined, undefined]);
    expect(keptDrawing("other")?.byteLength).toBe(5);
    expect(keptDrawingBytes()).toBe(5);
  });

  it("a manual with more drawings than fit finds the same ones kept export after export", () => {
    const manual = ["x1", "x2", "x3", "x4"];
    const hits: number[] = [];
    for (let exportNo = 0; exportNo < 3; exportNo++) {
      startCollection("s");
      let found = 0;
      for (const key of manual) {
        if (keptDrawing(key) !== undefined) found++;
        else keepDrawing(key, "s", drawingOf(third));
      }
      hits.push(found);
    }
    expect(hits).toEqual([0, 2, 2]);
  });
});
