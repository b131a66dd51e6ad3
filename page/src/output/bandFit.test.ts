import { describe, expect, it } from "vitest";
import { bandTextSize } from "./bandFit";

// A text whose band stands `k` × size² high: as tall as its lines, each one a
// size high, and as many lines as the text is wide at the size.
const room = { sizePt: 10, readablePt: 6, bandPt: 40, mostPt: 200, leastPt: 0.5 };

describe("the size of a header or footer", () => {
  it.each([
    ["fits its band at its own size: unchanged", 0.4, 10],
    ["fits its band a little smaller: the largest half point that fits", 1, 6],
    ["fits its band only below the readable size: readable, its band growing", 2, 6],
    ["too tall at the readable size for the most the band may take: as large as fits that", 10, 4],
    ["too tall even at a point: the least the format holds", 300, 0.5],
  ])("%s", (_, k, size) => {
    expect(bandTextSize((s) => k * s * s, room)).toBe(size);
  });

  it("never grows a text its template sets smaller than the readable size", () => {
    expect(bandTextSize(() => 1, { ...room, sizePt: 4 })).toBe(4);
  });
});
