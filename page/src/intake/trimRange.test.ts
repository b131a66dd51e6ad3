import { describe, expect, it } from "vitest";
import { clampToRange, moveHandle, timeAtPointer, trackPercents } from "./trimRange";

const track = { left: 100, width: 400 };

describe("timeAtPointer", () => {
  it.each([
    ["left edge", 100, 60, 0],
    ["before the track", 20, 60, 0],
    ["after the track", 900, 60, 60],
    ["a quarter", 200, 60, 15],
    ["snaps to tenths", 101, 60, 0.2],
    ["a half tenth goes up", 101, 20, 0.1],
    ["no length", 300, 0, 0],
  ])("%s", (_case, clientX, duration, expected) => {
    expect(timeAtPointer(clientX, track, duration)).toBe(expected);
  });

  it("gives 0 while the track is not laid out", () => {
    expect(timeAtPointer(300, null, 60)).toBe(0);
    expect(timeAtPointer(300, { left: 0, width: 0 }, 60)).toBe(0);
  });
});

describe("moveHandle", () => {
  const range = { startSec: 10, endSec: 20 };
  it.each([
    ["start inside", "start", 12.3, range, 60, { startSec: 12.3, endSec: 20, seekSec: 12.3 }],
    ["start past the end stops 0.5 s before it", "start", 25, range, 60, { startSec: 19.5, endSec: 20, seekSec: 19.5 }],
    ["start below 0", "start", -3, range, 60, { startSec: 0, endSec: 20, seekSec: 0 }],
    ["end inside", "end", 30, range, 60, { startSec: 10, endSec: 30, seekSec: 30 }],
    ["end before the start stops 0.5 s after it", "end", 4, range, 60, { startSec: 10, endSec: 10.5, seekSec: 10.5 }],
    ["end beyond the video", "end", 80, range, 60, { startSec: 10, endSec: 60, seekSec: 60 }],
    ["start of a 0.3 s video", "start", 0.3, { startSec: 0, endSec: 0.3 }, 0.3, { startSec: 0, endSec: 0.3, seekSec: 0 }],
    ["end of a 0.3 s video", "end", 0, { startSec: 0, endSec: 0.3 }, 0.3, { startSec: 0, endSec: 0.3, seekSec: 0.3 }],
    ["start of a 0 s video", "start", 0, { startSec: 0, endSec: 0 }, 0, { startSec: 0, endSec: 0, seekSec: 0 }],
  ] as const)("%s", (_case, handle, time, from, duration, expected) => {
    expect(moveHandle(handle, time, from, duration)).toEqual(expected);
  });
});

describe("clampToRange", () => {
  it.each([
    [3, 10],
    [14.2, 14.2],
    [40, 20],
  ])("a click at %s s seeks to %s s", (time, expected) => {
    expect(clampToRange(time, { startSec: 10, endSec: 20 })).toBe(expected);
  });
});

describe("trackPercents", () => {
  it("spans the whole track and hides the playhead for a video without length", () => {
    expect(trackPercents(0, 0, 0, 0)).toEqual({ startPct: 0, endPct: 100, playheadPct: null });
  });
  it("places handles and playhead by their share of the video", () => {
    expect(trackPercents(40, 10, 30, 20)).toEqual({ startPct: 25, endPct: 75, playheadPct: 50 });
    expect(trackPercents(40, 10, 30).playheadPct).toBeNull();
  });
});
