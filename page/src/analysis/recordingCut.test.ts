import { describe, expect, it } from "vitest";
import { readableEndSec } from "./recordingCut";

describe("readableEndSec", () => {
  // Short by more than the larger of 2 s and 5 % of the trimmed range is a cut.
  it.each<[string, number, number, number, number | null]>([
    ["a whole range", 0, 150, 150, null],
    ["5 % short of 120 s", 0, 120, 114, null],
    ["a little more than 5 % short", 0, 120, 113.9, 113.9],
    ["2 s short of 10 s", 0, 10, 8, null],
    ["a little more than 2 s short", 0, 10, 7.9, 7.9],
    ["a range from 30 s, read for 20 s", 30, 150, 20, 50],
    ["a light video longer than the range", 0, 10, 10.4, null],
    ["no length at all", 5, 150, Number.NaN, 5],
  ])("%s", (_, start, end, extracted, expected) => {
    expect(readableEndSec(start, end, extracted)).toBe(expected);
  });
});
