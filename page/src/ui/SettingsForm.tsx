import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";

export function SettingsRow({ label, labelWidth = 140, children }: { label: string; labelWidth?: number; children: ReactNode }) {
  return (
    <div className="flex items-center gap-3">
      <span className="shrink-0 text-[13px] font-medium text-zinc-800" style={{ width: labelWidth }}>
        {label}
      </span>
      {children}
    </div>
  );
}

export interface SelectOption {
  value: string;
  label: string;
}

export function SettingsSelect({
  value,
  options,
  onChange,
  testId,
}: {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  testId?: string;
}) {
  return (
    <div className="relative flex-1">
      <select
        data-testid={testId}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="w-full appearance-none rounded-lg border border-zinc-200 bg-white py-2 pr-8 pl-3 text-[13px] text-zinc-800 outline-none focus:border-teal-500"
      >
        {options.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
      <ChevronDown className="pointer-events-none absolute top-1/2 right-3 size-3.5 -translate-y-1/2 text-zinc-400" />
    </div>
  );
}

export function SettingsSwitch({
  checked,
  onChange,
  testId,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  testId?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      data-testid={testId}
      onClick={() => onChange(!checked)}
      className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${checked ? "bg-teal-500" : "bg-zinc-200"}`}
    >
      <span
        className={`absolute top-0.5 size-5 rounded-full bg-white shadow-sm transition-[left] ${checked ? "left-[22px]" : "left-0.5"}`}
      />
    </button>
  );
}

export function SectionHeading({ children }: { children: ReactNode }) {
  return (
    <h3 className="flex items-center gap-2 text-sm font-semibold text-zinc-800">
      <span className="h-4 w-1 rounded-full bg-teal-500" />
      {children}
    </h3>
  );
}

export function SettingsDivider() {
  return <div className="h-px w-full bg-zinc-200" />;
}
