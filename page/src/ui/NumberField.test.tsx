import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { clampTypedNumber, NumberField } from "./NumberField";

describe("clampTypedNumber", () => {
  it.each<[string, number | undefined, number | undefined, number | null]>([
    ["1", 5, 50, 5],
    ["5", 5, 50, 5],
    ["50", 5, 50, 50],
    ["500", 5, 50, 50],
    ["7.3", 5, 50, 7.3],
    ["", 5, 50, null],
    ["  ", 5, 50, null],
    ["abc", 5, 50, null],
    ["-20", undefined, undefined, -20],
    ["9999", undefined, undefined, 9999],
    ["30", 40, 10, 40],
  ])("%j with min %s and max %s reports %s", (text, min, max, expected) => {
    expect(clampTypedNumber(text, min, max)).toBe(expected);
  });
});

describe("NumberField", () => {
  function Owned({ onChange, min, max }: { onChange: (value: number) => void; min?: number; max?: number }) {
    const [value, setValue] = useState(20);
    return (
      <>
        <NumberField
          value={value}
          min={min}
          max={max}
          step={1}
          unit="px"
          testId="size"
          onChange={(next) => {
            onChange(next);
            setValue(next);
          }}
        />
        <output data-testid="stored">{value}</output>
      </>
    );
  }

  // Each case clears the box, types the keys, then leaves it by Enter or Tab.
  it.each<[string, number | undefined, number | undefined, string, "{Enter}" | "tab", number[], number]>([
    ["a value inside the range, ended by Enter", 8, 48, "24", "{Enter}", [24], 24],
    ["a value inside the range, ended by leaving", 8, 48, "24", "tab", [24], 24],
    ["a value below the range, clamped on leaving", 8, 48, "5", "tab", [8], 8],
    ["a value above the range, clamped on Enter", 8, 48, "100", "{Enter}", [10, 48], 48],
    ["a fraction off the step grid", 5, 50, "7.3", "tab", [7, 7.3], 7.3],
    ["an emptied box, which keeps the old value", 8, 48, "", "tab", [], 20],
    ["a number without a range", undefined, undefined, "-300", "tab", [-3, -30, -300], -300],
  ])("%s", async (_name, min, max, keys, end, reported, stored) => {
    const onChange = vi.fn();
    render(<Owned onChange={onChange} min={min} max={max} />);
    const input = screen.getByTestId("size");
    await userEvent.clear(input);
    if (keys) await userEvent.type(input, keys);
    if (end === "tab") await userEvent.tab();
    else await userEvent.keyboard(end);

    expect(onChange.mock.calls.map(([value]) => value)).toEqual(reported);
    expect(screen.getByTestId("stored")).toHaveTextContent(String(stored));
    expect(input).toHaveValue(stored);
  });

  it("keeps a partly typed value on screen while the box has the focus", async () => {
    const onChange = vi.fn();
    render(<Owned onChange={onChange} min={8} max={48} />);
    const input = screen.getByTestId("size");
    await userEvent.clear(input);
    await userEvent.type(input, "2");
    expect(input).toHaveValue(2);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByText("px")).toBeInTheDocument();
  });

  it("passes min, max and step to the input", () => {
    render(<NumberField value={10} min={5} max={50} step={1} onChange={() => {}} testId="f" />);
    const input = screen.getByTestId("f");
    expect(input).toHaveAttribute("min", "5");
    expect(input).toHaveAttribute("max", "50");
    expect(input).toHaveAttribute("step", "1");
  });
});
