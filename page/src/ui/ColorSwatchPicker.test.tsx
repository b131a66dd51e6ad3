import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { colourFromHexDigits, hexDigitsOf, isDarkColor, SWATCH_PRESETS, TEXT_BG_PRESETS } from "./color";
import { ColorSwatchPicker } from "./ColorSwatchPicker";

describe("isDarkColor", () => {
  it.each([
    ["#000000", true],
    ["#FFFFFF", false],
    ["#FF0000", true],
    ["#14B8A6", true],
    ["#9933FF", true],
    ["#FFCC00", false],
    ["#8C8C8C", false],
    ["#8B8B8B", true],
    ["#abc", false],
    ["", false],
    ["#GGGGGG", false],
  ])("%s is dark: %s", (colour, dark) => {
    expect(isDarkColor(colour)).toBe(dark);
  });
});

describe("hex field rules", () => {
  it.each([
    ["abc", "abc", "#abc"],
    ["123", "123", "#123"],
    ["1234", "1234", null],
    ["12345", "12345", null],
    ["123456", "123456", "#123456"],
    ["1234567", "123456", "#123456"],
    ["GG12", "12", null],
    ["#aBc", "aBc", "#aBc"],
  ])("%j keeps %j and reports %s", (typed, kept, reported) => {
    expect(hexDigitsOf(typed)).toBe(kept);
    expect(colourFromHexDigits(hexDigitsOf(typed))).toBe(reported);
  });
});

function swatches() {
  return within(screen.getByTestId("picker")).getAllByRole("button");
}

const border = (element: HTMLElement) => element.style.borderColor;
const TEAL = "rgb(20, 184, 166)";

describe("ColorSwatchPicker", () => {
  it.each([
    ["#FF0000", 0, false],
    ["#ff0000", -1, true],
    ["", -1, false],
  ])("with value %j marks preset %i (custom: %s)", (value, marked, custom) => {
    render(<ColorSwatchPicker value={value} onChange={() => {}} testId="picker" />);
    const buttons = swatches();
    const presets = buttons.slice(0, SWATCH_PRESETS.length);
    presets.forEach((swatch, index) => expect(border(swatch) === TEAL).toBe(index === marked));
    const customButton = screen.getByTestId("picker-custom");
    expect(border(customButton) === TEAL).toBe(custom);
    expect(customButton.querySelector(".lucide-check") !== null).toBe(custom);
  });

  it("marks the empty background preset with its cross but no check mark", () => {
    render(<ColorSwatchPicker value="" presets={TEXT_BG_PRESETS} allowNone onChange={() => {}} testId="picker" />);
    const none = swatches()[0];
    expect(border(none)).toBe(TEAL);
    expect(none).toHaveAttribute("title", expect.any(String));
    expect(none.querySelector(".lucide-x")).not.toBeNull();
    expect(none.querySelector(".lucide-check")).toBeNull();
  });

  it("reports complete hex entries from the popover and closes it on a press outside", async () => {
    const onChange = vi.fn();
    render(
      <div>
        <span>elsewhere</span>
        <ColorSwatchPicker value="#FF0000" onChange={onChange} testId="picker" />
      </div>,
    );
    await userEvent.click(screen.getByTestId("picker-custom"));
    const hex = screen.getByRole("textbox", { name: "hex" });
    expect(hex).toHaveValue("FF0000");

    await userEvent.clear(hex);
    await userEvent.type(hex, "123456");
    expect(onChange.mock.calls.map(([colour]) => colour)).toEqual(["#123", "#123456"]);

    fireEvent.mouseDown(screen.getByText("elsewhere"));
    expect(screen.queryByRole("textbox", { name: "hex" })).not.toBeInTheDocument();
  });

  it("shows the current colour again when the hex field is left incomplete", async () => {
    render(<ColorSwatchPicker value="#00CC00" onChange={() => {}} testId="picker" />);
    await userEvent.click(screen.getByTestId("picker-custom"));
    const hex = screen.getByRole("textbox", { name: "hex" });
    await userEvent.clear(hex);
    await userEvent.type(hex, "12");
    fireEvent.blur(hex);
    expect(hex).toHaveValue("00CC00");
  });
});
