import { AlignCenter, AlignLeft, AlignRight, Bold, Italic, Underline, type LucideIcon } from "lucide-react";
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import type { Alignment, PageNumberPosition } from "@/model/settings";
import { ColorSwatchPicker } from "@/ui/ColorSwatchPicker";
import { cn } from "@/ui/cn";
import { NumberField } from "@/ui/NumberField";
import { useRowControlId, useRowLabelId } from "@/ui/SettingsForm";

const ALIGN_ICONS: Record<Alignment, LucideIcon> = { left: AlignLeft, center: AlignCenter, right: AlignRight };
const ALIGNMENTS: Alignment[] = ["left", "center", "right"];

export function StyleToggle({
  kind,
  on,
  onChange,
  testId,
}: {
  kind: "bold" | "italic" | "underline";
  on: boolean;
  onChange(on: boolean): void;
  testId: string;
}) {
  const { t } = useTranslation();
  const Icon = kind === "bold" ? Bold : kind === "italic" ? Italic : Underline;
  const label = t(`templateEditor.${kind}`);
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      title={label}
      data-testid={testId}
      onClick={() => onChange(!on)}
      className={cn(
        "flex size-7 items-center justify-center rounded-md border",
        on ? "border-teal-500 bg-teal-500 text-white" : "border-zinc-200 text-zinc-600 hover:bg-zinc-50",
      )}
    >
      <Icon className="size-3.5" />
    </button>
  );
}

export interface StyleCardProps {
  title: string;
  fontCaption: string;
  prefix: string;
  size: number;
  sizeRange: readonly [number, number];
  color: string;
  decorations?: { bold: boolean; italic: boolean; underline: boolean };
  onSize(size: number): void;
  onColor(color: string): void;
  onDecoration?(kind: "bold" | "italic" | "underline", on: boolean): void;
}

/** One text element: its size, bold, italic and underline, and colour. */
export function StyleCard(props: StyleCardProps) {
  return (
    <div data-testid={`${props.prefix}-card`} className="flex flex-col gap-2 rounded-lg border border-zinc-200 p-3">
      <div className="flex items-baseline justify-between">
        <span className="text-[13px] font-semibold text-zinc-800">{props.title}</span>
        <span className="text-[11px] text-zinc-400">{props.fontCaption}</span>
      </div>
      <div className="flex items-center gap-2">
        <NumberField
          value={props.size}
          min={props.sizeRange[0]}
          max={props.sizeRange[1]}
          unit="pt"
          testId={`${props.prefix}-size`}
          onChange={props.onSize}
        />
        {props.decorations &&
          (["bold", "italic", "underline"] as const).map((kind) => (
            <StyleToggle
              key={kind}
              kind={kind}
              on={props.decorations![kind]}
              onChange={(on) => props.onDecoration?.(kind, on)}
              testId={`${props.prefix}-${kind}`}
            />
          ))}
      </div>
      <ColorSwatchPicker value={props.color} onChange={props.onColor} testId={`${props.prefix}-color`} />
    </div>
  );
}

/** A one-line text with buttons that put "{date}" and "{title}" where the caret is. */
export function TokenTextField({
  value,
  onChangeText,
  testId,
}: {
  value: string;
  onChangeText(text: string): void;
  testId: string;
}) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const id = useRowControlId();
  // The caret of the last time the box had focus; the end of the text before that.
  const caret = useRef<{ start: number; end: number } | null>(null);

  const remember = () => {
    const box = input.current;
    if (box) caret.current = { start: box.selectionStart ?? box.value.length, end: box.selectionEnd ?? box.value.length };
  };
  const insert = (token: string) => {
    const { start, end } = caret.current ?? { start: value.length, end: value.length };
    const at = Math.min(start, value.length);
    const next = value.slice(0, at) + token + value.slice(Math.min(end, value.length));
    onChangeText(next);
    caret.current = { start: at + token.length, end: at + token.length };
  };

  return (
    <div className="flex flex-1 flex-col gap-1">
      <input
        ref={input}
        id={id}
        type="text"
        data-testid={testId}
        value={value}
        onChange={(event) => {
          onChangeText(event.target.value);
          remember();
        }}
        onSelect={remember}
        onBlur={remember}
        className="w-full rounded-lg border border-zinc-200 px-3 py-1.5 text-[13px] outline-none focus:border-teal-500"
      />
      <div className="flex items-center gap-1.5 text-[11px] text-zinc-400">
        {t("templateEditor.tokens.insert")}
        {(["date", "title"] as const).map((token) => (
          <button
            key={token}
            type="button"
            data-testid={`${testId}-token-${token}`}
            // Keeps the caret in the box while pressing.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => insert(`{${token}}`)}
            className="rounded border border-zinc-200 px-1.5 py-0.5 font-mono text-zinc-600 hover:bg-zinc-50"
          >
            {`{${token}}`}
          </button>
        ))}
      </div>
    </div>
  );
}

function RadioIconButton({
  selected,
  label,
  tooltip,
  icon: Icon,
  testId,
  onClick,
}: {
  selected: boolean;
  label: string;
  tooltip: string;
  icon: LucideIcon;
  testId: string;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      aria-label={label}
      title={tooltip}
      data-testid={testId}
      onClick={onClick}
      className={cn(
        "flex size-7 items-center justify-center rounded-md border",
        selected ? "border-teal-500 bg-teal-500 text-white" : "border-zinc-200 text-zinc-600 hover:bg-zinc-50",
      )}
    >
      <Icon className="size-3.5" />
    </button>
  );
}

export function AlignmentPicker({ value, onChange, testId }: { value: Alignment; onChange(value: Alignment): void; testId: string }) {
  const { t } = useTranslation();
  const labelId = useRowLabelId();
  return (
    <div role="radiogroup" aria-labelledby={labelId} data-testid={testId} className="flex gap-1">
      {ALIGNMENTS.map((align) => (
        <RadioIconButton
          key={align}
          selected={value === align}
          label={t(`templateEditor.align.${align}`)}
          tooltip={t(`templateEditor.align.${align}`)}
          icon={ALIGN_ICONS[align]}
          testId={`${testId}-${align}`}
          onClick={() => onChange(align)}
        />
      ))}
    </div>
  );
}

export function PageNumberPositionPicker({ value, onChange }: { value: PageNumberPosition; onChange(value: PageNumberPosition): void }) {
  const { t } = useTranslation();
  const labelId = useRowLabelId();
  return (
    <div role="radiogroup" aria-labelledby={labelId} data-testid="pn-position" className="flex flex-col gap-1">
      {(["top", "bottom"] as const).map((side) => {
        const sideLabel = t(side === "top" ? "templateEditor.pageNumber.posTop" : "templateEditor.pageNumber.posBottom");
        return (
          <div key={side} className="flex items-center gap-1">
            <span className="w-8 text-xs text-zinc-500">{sideLabel}</span>
            {ALIGNMENTS.map((align) => {
              const position = `${side}-${align}` as PageNumberPosition;
              const alignLabel = t(`templateEditor.align.${align}`);
              return (
                <RadioIconButton
                  key={position}
                  selected={value === position}
                  label={`${sideLabel} ${alignLabel}`}
                  tooltip={alignLabel}
                  icon={ALIGN_ICONS[align]}
                  testId={`pn-pos-${position}`}
                  onClick={() => onChange(position)}
                />
              );
            })}
          </div>
        );
      })}
    </div>
  );
}
