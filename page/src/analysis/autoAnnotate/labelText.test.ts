import { afterEach, describe, expect, it, vi } from "vitest";
import { capLabelLines, createTextMeasurer, estimateTextWidth, fitLabelText, maxLabelLines, wrapLabelText } from "./labelText";

// The estimate at 16 px: 9.6 px a UTF-16 code unit.
const estimate = (text: string) => estimateTextWidth(text, 16);

describe("wrapLabelText", () => {
  it.each([
    ["Latin words stay whole, trailing blanks kept", "Click the Save button in the toolbar", 200, ["Click the Save ", "button in the ", "toolbar"]],
    ["Japanese breaks anywhere, a full stop hangs", "設定画面で「保存」ボタンをクリックします。", 100, ["設定画面で「保存」ボ", "タンをクリックします。"]],
    ["a hanging full stop keeps one line", "ファイルを開く。", 70, ["ファイルを開く。"]],
    ["a word wider than the limit is broken", "a".repeat(34), 100, ["a".repeat(10), "a".repeat(10), "a".repeat(10), "a".repeat(4)]],
    ["blanks alone give nothing", "   ", 100, [""]],
    ["a leading line feed gives an empty first line", "\nOpen", 100, ["", "Open"]],
    ["two line feeds give an empty line between", "Open\n\nSave", 100, ["Open", "", "Save"]],
    ["an empty text stays empty", "", 100, [""]],
  ])("%s", (_case, text, limit, lines) => {
    expect(wrapLabelText(text, limit, estimate).split("\n")).toEqual(lines);
  });

  it("measures through the estimate when the measurer answers nothing usable", () => {
    expect(wrapLabelText("Click the Save button in the toolbar", 200, () => 0).split("\n")).toHaveLength(3);
  });
});

describe("capLabelLines", () => {
  it.each([
    ["a caption that fits is kept as it is", "Open\nSave", 2, 100, ["Open", "Save"]],
    ["extra lines go, the last kept one ends in the ellipsis", "aaaa\nbbbb\ncccc", 2, 100, ["aaaa", "bbbb…"]],
    ["a full last line gives up characters to make room", "a".repeat(10) + "\n" + "b".repeat(10) + "\nc", 2, 100, ["a".repeat(10), "b".repeat(9) + "…"]],
    ["blanks before the ellipsis are dropped", "one \ntwo", 1, 100, ["one…"]],
    ["no room for a line still gives one", "aaaa\nbbbb", 0, 100, ["aaaa…"]],
  ])("%s", (_case, wrapped, maxLines, limit, lines) => {
    expect(capLabelLines(wrapped, maxLines, limit, estimate).split("\n")).toEqual(lines);
  });

  it("a text cut before wrapping still ends in the ellipsis, even when the part kept fits", () => {
    // Zero-width characters: the budget of one character a pixel runs out before the lines do.
    expect(fitLabelText("\u200b".repeat(50) + "tail", 10, 2, () => 0.1)).toMatch(/…$/);
    expect(fitLabelText("short", 100, 2, estimate)).toBe("short");
  });

  it.each([
    [720, 16, 2, 37],
    [10, 16, 2, 1],
    [Number.NaN, 16, 2, 1],
  ])("%d px high at %d px, %d px margins: %d lines", (height, fontSize, margin, lines) => {
    expect(maxLabelLines(height, fontSize, margin)).toBe(lines);
  });
});

describe("createTextMeasurer", () => {
  afterEach(() => vi.restoreAllMocks());

  it("measures in the renderer's font, and estimates when the surface answers 0", () => {
    const fonts: string[] = [];
    const context = {
      set font(value: string) {
        fonts.push(value);
      },
      measureText: (text: string) => ({ width: text === "blank" ? 0 : text.length * 7 }),
    };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as CanvasRenderingContext2D);
    const measure = createTextMeasurer(9.6, "メイリオ");
    expect(fonts).toEqual(["9.6px メイリオ"]);
    expect(measure("abc")).toBe(21);
    expect(measure("blank")).toBeCloseTo(5 * 9.6 * 0.6);
    expect(measure("")).toBe(0);
  });

  it("estimates when there is no drawing surface", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    expect(createTextMeasurer(20, "Noto Sans JP")("abcd")).toBe(48);
  });
});
