import { useState } from "react";
import { useRowControlId } from "./SettingsForm";

/**
 * What a typed text stands for: nothing for an empty or non-numeric text, else
 * the number limited to `max` and then to `min` (so `min` wins should the two
 * cross). `step` is a hint for the arrows only; off-grid values pass as typed.
 */
export function clampTypedNumber(text: string, min?: number, max?: number): number | null {
  if (text.trim() === "") return null;
  let value = Number(text);
  if (Number.isNaN(value)) return null;
  if (max !== undefined) value = Math.min(value, max);
  if (min !== undefined) value = Math.max(value, min);
  return value;
}

/** Whether a typed text is already a number inside the range, so it can be reported as it is. */
function inRange(text: string, min?: number, max?: number): number | null {
  const value = clampTypedNumber(text);
  if (value === null) return null;
  if ((min !== undefined && value < min) || (max !== undefined && value > max)) return null;
  return value;
}

/**
 * A number box the user can type into: while it has the focus it keeps the
 * text as typed, since clamping each keystroke would turn the "2" of "24"
 * into a minimum of 8 before the "4" arrives. A typed value inside the range
 * is reported at once, so whatever follows the value updates while typing;
 * leaving the box or pressing Enter clamps the text to the range, and an
 * empty or non-numeric text falls back to showing `value`.
 */
export function NumberField({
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
  min?: number;
  max?: number;
  step?: number;
  unit?: string;
  testId?: string;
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
          const next = inRange(text, min, max);
          if (next !== null && next !== value) onChange(next);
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
