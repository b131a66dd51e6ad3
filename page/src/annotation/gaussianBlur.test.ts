import { describe, expect, it } from "vitest";
import { blurPremultiplied, premultipliedMeans, unpremultipliedInto } from "./gaussianBlur";

/** An opaque picture whose pixel at (x, y) has the colour `colour(x, y)`. */
function picture(width: number, height: number, colour: (x: number, y: number) => [number, number, number]): Uint8ClampedArray {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) rgba.set([...colour(x, y), 255], (y * width + x) * 4);
  return rgba;
}

function blurred(rgba: Uint8ClampedArray, width: number, height: number, sigmas: number[]): Uint8ClampedArray {
  const values = premultipliedMeans(rgba, width, height, 1);
  for (const sigma of sigmas) blurPremultiplied(values, width, height, sigma);
  const out = new Uint8ClampedArray(rgba.length);
  unpremultipliedInto(values, out);
  return out;
}

describe("the blur worked out on pixels", () => {
  // A Gaussian of deviation s takes an edge from 10 % to 90 % over 2 × 1.2816 × s;
  // two in a row add their squares.
  it.each([
    ["15 px", [15], 38.4],
    ["30 px", [30], 76.9],
    ["30 px, then 15 px", [30, 15], 86.0],
  ])("spreads a black and white edge as a Gaussian of %s does", (_, sigmas, rise) => {
    const [width, height] = [600, 300];
    const out = blurred(picture(width, height, (x) => (x < width / 2 ? [0, 0, 0] : [255, 255, 255])), width, height, sigmas);
    const row = Array.from({ length: width }, (_, x) => out[((height / 2) * width + x) * 4]);
    const from = row.findIndex((v) => v >= 25.5);
    const to = row.findIndex((v) => v >= 229.5);
    expect(Math.abs(to - from - rise)).toBeLessThanOrEqual(3);
    // Symmetric about the edge.
    expect(Math.abs((from + to) / 2 - width / 2)).toBeLessThanOrEqual(1);
  });

  it("fades a picture towards its own edges, as if transparent beyond them, and keeps its colour while it fades", () => {
    const [width, height] = [200, 200];
    const out = blurred(picture(width, height, () => [255, 0, 0]), width, height, [30]);
    const at = (x: number, y: number) => Array.from(out.slice((y * width + x) * 4, (y * width + x) * 4 + 4));
    const alphaOf = (x: number, y: number) => at(x, y)[3];
    // The middle of an edge is about half covered, a corner about a quarter.
    expect(alphaOf(0, 100) / 255).toBeCloseTo(0.5, 1);
    expect(alphaOf(0, 0) / 255).toBeCloseTo(0.25, 1);
    expect(alphaOf(100, 100)).toBeGreaterThan(alphaOf(0, 100));
    // Red throughout, never darkened by the transparent black beyond.
    for (const [x, y] of [[0, 0], [0, 100], [100, 100]]) expect(at(x, y).slice(0, 3)).toEqual([255, 0, 0]);
  });
});
