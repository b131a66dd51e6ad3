import { Check, Plus, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { HexColorPicker } from "react-colorful";
import { useTranslation } from "react-i18next";
import { colourFromHexDigits, hexDigitsOf, isDarkColor, SWATCH_PRESETS } from "./color";
import { cn } from "./cn";
import { useRowLabelId } from "./SettingsForm";
import { useOutsidePress } from "./useOutsidePress";

const SELECTED_BORDER = "#14B8A6";
const IDLE_BORDER = "#E4E4E7";
const CUSTOM_GRADIENT = "conic-gradient(from 0deg, #FF0000, #FFCC00, #00CC00, #00CCFF, #9933FF, #FF0000)";

function CheckMark({ on }: { on: string }) {
  return <Check className="size-4" style={{ color: isDarkColor(on) ? "#FFFFFF" : "#000000" }} />;
}

export function ColorSwatchPicker({
  value,
  onChange,
  presets = SWATCH_PRESETS,
  allowNone = false,
  testId,
}: {
  value: string;
  onChange: (colour: string) => void;
  presets?: string[];
  allowNone?: boolean;
  testId?: string;
}) {
  const { t } = useTranslation();
  const labelId = useRowLabelId();
  const [popoverOpen, setPopoverOpen] = useState(false);
  const customRef = useRef<HTMLDivElement>(null);
  // Exact comparison: the picker square reports lower case, which is then a custom colour.
  const isCustom = value !== "" && !presets.includes(value);

  useOutsidePress(customRef, popoverOpen, () => setPopoverOpen(false));

  return (
    <div role="group" aria-labelledby={labelId} className="flex flex-wrap items-center gap-1" data-testid={testId}>
      {presets.map((preset) => {
        const selected = preset === value;
        return (
          <button
            key={preset || "none"}
            type="button"
            title={preset || t("common.none")}
            onClick={() => onChange(preset)}
            className="relative flex size-7 items-center justify-center rounded-md border-2"
            style={{ backgroundColor: preset || "transparent", borderColor: selected ? SELECTED_BORDER : IDLE_BORDER }}
          >
            {preset === "" && allowNone && <X className="size-3 text-zinc-400" />}
            {selected && preset !== "" && <CheckMark on={preset} />}
          </button>
        );
      })}
      <div ref={customRef} className="relative">
        <button
          type="button"
          title={t("common.customColor")}
          data-testid={testId && `${testId}-custom`}
          onClick={() => setPopoverOpen((open) => !open)}
          className="flex size-7 items-center justify-center rounded-md border-2"
          style={
            isCustom
              ? { backgroundColor: value, borderColor: SELECTED_BORDER }
              : { background: CUSTOM_GRADIENT, borderColor: IDLE_BORDER }
          }
        >
          {isCustom ? (
            <CheckMark on={value} />
          ) : (
            <Plus className="size-3.5 text-white drop-shadow-[0_0_1px_rgba(0,0,0,0.5)]" />
          )}
        </button>
        {popoverOpen && <CustomColourPopover value={value} onChange={onChange} />}
      </div>
    </div>
  );
}

function CustomColourPopover({ value, onChange }: { value: string; onChange: (colour: string) => void }) {
  const shown = value || "#000000";
  return (
    <div className="absolute top-9 left-0 z-50 rounded-lg border bg-white p-2 shadow-lg">
      <HexColorPicker color={shown} onChange={onChange} style={{ width: 200, height: 200 }} />
      <div className="mt-2 flex items-center gap-1">
        <span className="text-[13px] text-zinc-400">#</span>
        <HexField colour={shown} onChange={onChange} />
      </div>
    </div>
  );
}

/** Reports only complete 3- or 6-digit forms, so half-typed colours never reach the owner. */
export function HexField({ colour, onChange }: { colour: string; onChange: (colour: string) => void }) {
  const [text, setText] = useState(colour.replace("#", ""));
  useEffect(() => setText(colour.replace("#", "")), [colour]);

  return (
    <input
      type="text"
      aria-label="hex"
      value={text}
      onChange={(event) => {
        const digits = hexDigitsOf(event.target.value);
        setText(digits);
        const next = colourFromHexDigits(digits);
        if (next !== null) onChange(next);
      }}
      onBlur={() => {
        if (colourFromHexDigits(text) === null) setText(colour.replace("#", ""));
      }}
      className={cn(
        "w-full rounded-md border border-zinc-200 px-2 py-1 text-[13px] uppercase outline-none focus:border-teal-500",
      )}
    />
  );
}
