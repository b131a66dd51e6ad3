import { ChevronDown } from "lucide-react";
import { type CSSProperties, createContext, type ReactNode, useContext, useId } from "react";

// The row's label names the control it holds: a form control takes the id the
// label points at, a group of buttons points back at the label.
const RowIds = createContext<{ controlId: string; labelId: string } | undefined>(undefined);

/** The id a form control inside a `SettingsRow` carries, so the row's label is its accessible name. */
export function useRowControlId(): string | undefined {
  return useContext(RowIds)?.controlId;
}

/** The id of the enclosing row's label, for controls that are a group rather than one element. */
export function useRowLabelId(): string | undefined {
  return useContext(RowIds)?.labelId;
}

/** Ties the `ControlLabel` inside it to the one control or group of controls inside it. */
export function ControlLabelScope({ children }: { children: ReactNode }) {
  const controlId = useId();
  const labelId = useId();
  return <RowIds.Provider value={{ controlId, labelId }}>{children}</RowIds.Provider>;
}

export function ControlLabel({ className, style, children }: { className?: string; style?: CSSProperties; children: ReactNode }) {
  const ids = useContext(RowIds);
  return (
    <label id={ids?.labelId} htmlFor={ids?.controlId} className={className} style={style}>
      {children}
    </label>
  );
}

export function SettingsRow({ label, labelWidth = 140, children }: { label: string; labelWidth?: number; children: ReactNode }) {
  return (
    <ControlLabelScope>
      <div className="flex items-center gap-3">
        <ControlLabel className="shrink-0 text-[13px] font-medium text-zinc-800" style={{ width: labelWidth }}>
          {label}
        </ControlLabel>
        {children}
      </div>
    </ControlLabelScope>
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
  const id = useRowControlId();
  return (
    <div className="relative flex-1">
      <select
        id={id}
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
  id,
  describedBy,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  testId?: string;
  /** For a switch labelled outside a `SettingsRow`. */
  id?: string;
  describedBy?: string;
}) {
  const rowId = useRowControlId();
  return (
    <button
      type="button"
      id={id ?? rowId}
      aria-describedby={describedBy}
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
