import { describe, expect, it } from "vitest";
import { formatDuration, formatTimecode } from "./timeFormat";

describe("formatTimecode", () => {
  it.each([
    [0, "00:00"],
    [59.9, "00:59"],
    [61, "01:01"],
    [599.99, "09:59"],
    [6000, "100:00"],
  ])("%s s reads %s", (seconds, text) => {
    expect(formatTimecode(seconds)).toBe(text);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0:00"],
    [59.4, "0:59"],
    [59.5, "1:00"],
    [59.6, "1:00"],
    [754, "12:34"],
    [1199.5, "20:00"],
    [1200.4, "20:00"],
    [1259.6, "21:00"],
  ])("%s s reads %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});
