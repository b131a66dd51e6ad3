import { useState } from "react";
import { clampTypedNumber } from "@/ui/NumberField";
import { useRowControlId } from "@/ui/SettingsForm";

/**
 * A number box that lets the user type freely and limits the value to its
 * range when the box loses focus or on Enter: clamping each keystroke would
 * turn the "5" of "50" into the minimum 12 before the "0" arrives. Values in
 * range reach the working copy while typing, so the preview follows.
 */
export function DraftNumberField({
  value,
  onChange,
  min,
  max,
  step,
  unit,
  testId,
}: {
  value: number;
  onChange: (value: number) => void;
  min: number;
  max: number;
  step?: number;
  unit?: string;
  testId: string;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const id = useRowControlId();

  const commit = () => {
    if (typed === null) return;
    const next = clampTypedNumber(typed, min, max);
    if (next !== null && next !== value) onChange(next);
    setTyped(null);
  };

  return (
    <div className="flex w-[100px] items-center gap-1.5">
      <input
        id={id}
        type="number"
        data-testid={testId}
        value={typed ?? value}
        min={min}
        max={max}
        step={step}
        onChange={(event) => {
          const text = event.target.value;
          setTyped(text);
          const number = text.trim() === "" ? NaN : Number(text);
          if (!Number.isNaN(number) && number >= min && number <= max) onChange(number);
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
        }}
        className="w-[60px] rounded-lg border border-zinc-200 px-2 py-1 text-right text-[13px] outline-none focus:border-teal-500"
      />
      {unit && <span className="w-[30px] text-xs text-zinc-400">{unit}</span>}
    </div>
  );
}
