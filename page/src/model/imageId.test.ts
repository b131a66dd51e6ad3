import { describe, expect, it } from "vitest";
import { isUsableImageId, MAX_IMAGE_ID_BYTES } from "./imageId";

describe("isUsableImageId", () => {
  // The host's own table of its character rule, but for the empty id, which
  // would name a hidden file; then the length of a file name.
  it.each<[string, boolean]>([
    ["img_0001", true],
    ["img_0001_c9", true],
    ["A-z_09", true],
    ["スクリーン画像１２", true],
    ["Ünïcødé", true],
    ["Ⅻ", true],
    ["²", true],
    ["", false],
    ["a.b", false],
    ["a b", false],
    ["a/b", false],
    ["a\\b", false],
    ["..", false],
    ["../../x", false],
    ["c:", false],
    ["a+b", false],
    ["a\tb", false],
    ["😀", false],
    ["・", false],
    ["a\ud800", false],
    ["a".repeat(MAX_IMAGE_ID_BYTES), true],
    ["a".repeat(MAX_IMAGE_ID_BYTES + 1), false],
    ["画".repeat(MAX_IMAGE_ID_BYTES / 4), true],
    ["画".repeat(Math.floor(MAX_IMAGE_ID_BYTES / 3) + 1), false],
  ])("%j: %s", (id, usable) => {
    expect(isUsableImageId(id)).toBe(usable);
  });
});
