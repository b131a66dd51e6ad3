import { useRowControlId } from "./SettingsForm";

/**
 * What a typed text reports: nothing for an empty or non-numeric text, else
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
  const id = useRowControlId();
  return (
    <div className="flex w-[100px] items-center gap-1.5">
      <input
        id={id}
        type="number"
        data-testid={testId}
        // Controlled: an ignored entry falls back to showing `value` again.
        value={value}
        min={min}
        max={max}
        step={step}
        onChange={(event) => {
          const next = clampTypedNumber(event.target.value, min, max);
          if (next !== null) onChange(next);
        }}
        className="w-[60px] rounded-lg border border-zinc-200 px-2 py-1 text-right text-[13px] outline-none focus:border-teal-500"
      />
      {unit && <span className="w-[30px] text-xs text-zinc-400">{unit}</span>}
    </div>
  );
}
