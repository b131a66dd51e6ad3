import { describe, expect, it } from "vitest";
import type { RecordingEnd } from "@/bridge";
import { readableEndSec } from "./recordingCut";

describe("readableEndSec", () => {
  const end = (data: number | null, rest: Partial<RecordingEnd> = {}): RecordingEnd => ({
    data_end_sec: data,
    index_end_sec: 20,
    has_audio: true,
    ends_early: false,
    ...rest,
  });
  // A range of 0 to 20 s unless stated. Short by more than the larger of
  // 2 s and 5 % of the range counts; a reported cut counts wherever it is.
  it.each<[string, number, number, RecordingEnd, number | null]>([
    ["a whole recording", 0, 20, end(20), null],
    ["sound and picture ending 2 s early", 0, 20, end(18), null],
    ["sound and picture ending a little more than 2 s early", 0, 20, end(17.9), 17.9],
    ["5 % of a long range short", 0, 120, end(114, { index_end_sec: 120 }), null],
    ["a little more than 5 % of a long range short", 0, 120, end(113.9, { index_end_sec: 120 }), 113.9],
    ["a file FFmpeg found cut at 60 %", 0, 20, end(11.9, { ends_early: true }), 11.9],
    ["a file FFmpeg found cut just before the trim end", 0, 20, end(19.5, { ends_early: true }), 19.5],
    ["a file with no index to open", 0, 20, end(null, { index_end_sec: 0, has_audio: false, ends_early: true }), 0],
    ["a range from 30 s cut at 50 s", 30, 150, end(50, { ends_early: true, index_end_sec: 200 }), 50],
    ["a range from 30 s with nothing read", 30, 150, end(null, { index_end_sec: 200 }), 30],
    // Whole recordings whose picture ends before the range does.
    ["a still tail of 7 s with sound to the end", 0, 20, end(20), null],
    ["a still tail of 7 s without sound", 0, 20, end(13, { has_audio: false }), null],
    ["a still screen past the read window without sound", 0, 20, end(null, { has_audio: false }), null],
    ["a 2-second recording", 0, 2, end(2, { index_end_sec: 2 }), null],
    ["a last packet past the trim end", 0, 10, end(10.4), null],
    ["a length that is no number", 5, 150, end(Number.NaN, { index_end_sec: 150 }), 5],
  ])("%s", (_, start, stop, facts, expected) => {
    expect(readableEndSec(start, stop, facts)).toBe(expected);
  });
});
