import { describe, expect, it } from "vitest";
import { storeLeftInPlace, storeSetAside } from "./store";

describe("where the host kept a store it could not load", () => {
  it.each([
    [
      "failed to parse store settings.json: the text is larger than 96 MiB (kept as settings.json.bak)",
      { file: "settings.json", kept_as: "settings.json.bak", reason: "the text is larger than 96 MiB" },
    ],
    [
      "failed to parse store settings.json (kept as settings.json.bak.3)",
      { file: "settings.json", kept_as: "settings.json.bak.3", reason: "it is not a JSON object" },
    ],
    [
      "failed to read store settings.json: Permission denied (os error 13) (kept as settings.json.bak)",
      { file: "settings.json", kept_as: "settings.json.bak", reason: "Permission denied (os error 13)" },
    ],
  ])("%s", (failure, expected) => {
    expect(storeSetAside(failure)).toEqual({ set_aside: expected });
  });

  it.each([
    ["no copy could be kept", "failed to parse store settings.json (could not keep a copy: Read-only file system (os error 30))"],
    ["another failure", "invalid store path: ../x"],
    ["no text at all", new Error("failed to parse store settings.json (kept as settings.json.bak)")],
  ])("is nothing when %s", (_case, failure) => {
    expect(storeSetAside(failure)).toBeNull();
  });
});

describe("a store the host could neither load nor move aside", () => {
  it.each([
    ["failed to parse store settings.json (could not keep a copy: Read-only file system (os error 30))", true],
    ["failed to read store settings.json: Input/output error (os error 5) (could not keep a copy: a thousand earlier copies are in the way)", true],
    ["failed to parse store settings.json (kept as settings.json.bak)", false],
    ["invalid store path: ../x", false],
    [new Error("failed to parse store settings.json (could not keep a copy: Read-only file system)"), false],
  ])("%s: left in place %s", (failure, expected) => {
    expect(storeLeftInPlace(failure)).toBe(expected);
  });
});
