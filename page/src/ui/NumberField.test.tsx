import { fireEvent, render, screen } from "@testing-library/react";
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
  function Owned({ onChange }: { onChange: (value: number) => void }) {
    const [value, setValue] = useState(20);
    return (
      <NumberField
        value={value}
        min={5}
        max={50}
        step={1}
        unit="mm"
        testId="margin"
        onChange={(next) => {
          onChange(next);
          setValue(next);
        }}
      />
    );
  }

  it("reports every entry clamped, and shows the owner's value again after an ignored one", () => {
    const onChange = vi.fn();
    render(<Owned onChange={onChange} />);
    const input = screen.getByTestId("margin");

    for (const text of ["1", "50", "500"]) fireEvent.change(input, { target: { value: text } });
    expect(onChange.mock.calls.map(([value]) => value)).toEqual([5, 50, 50]);
    expect(input).toHaveValue(50);

    fireEvent.change(input, { target: { value: "" } });
    expect(onChange).toHaveBeenCalledTimes(3);
    expect(input).toHaveValue(50);
    expect(screen.getByText("mm")).toBeInTheDocument();
  });

  it("appends typed digits to the shown value", async () => {
    const onChange = vi.fn();
    render(<Owned onChange={onChange} />);
    await userEvent.type(screen.getByTestId("margin"), "0");
    expect(onChange).toHaveBeenCalledWith(50);
  });

  it("passes min, max and step to the input and does not enforce the step", () => {
    const onChange = vi.fn();
    render(<NumberField value={10} min={5} max={50} step={1} onChange={onChange} testId="f" />);
    const input = screen.getByTestId("f");
    expect(input).toHaveAttribute("min", "5");
    expect(input).toHaveAttribute("max", "50");
    expect(input).toHaveAttribute("step", "1");
    fireEvent.change(input, { target: { value: "7.3" } });
    expect(onChange).toHaveBeenCalledWith(7.3);
  });
});
