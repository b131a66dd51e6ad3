import { Check, Plus, X } from "lucide-react";
import { useRef, useState } from "react";
import { HexColorPicker } from "react-colorful";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { useOutsidePress } from "@/ui/useOutsidePress";
import {
  ANNOTATION_PALETTE,
  ANNOTATION_TOOLS,
  type AnnotationTool,
  STROKE_WIDTHS,
  TEXT_BACKGROUND_COLORS,
  TEXT_FONT_OPTIONS,
  TEXT_FONT_SIZES,
  type TextSettings,
} from "./annotationTools";

export interface AnnotationToolbarProps {
  activeTool: AnnotationTool;
  onToolChange: (tool: AnnotationTool) => void;
  activeColor: string;
  onColorChange: (color: string) => void;
  textSettings: TextSettings;
  onTextSettingsChange: (settings: TextSettings) => void;
  strokeWidth: number;
  onStrokeWidthChange: (width: number) => void;
  /** Set while the canvas selection holds a text, so its look can be changed. */
  showTextSettings?: boolean;
}

const ACCENT_BORDER = "border-teal-500";
const NEUTRAL_BORDER = "border-zinc-300";
// The check marks are chosen per swatch rather than by brightness, so that
// red and orange keep a black mark in the palette.
const WHITE_CHECK_ON_PALETTE = new Set(["#000000", "#9933FF", "#14B8A6"]);
const WHITE_CHECK_ON_BACKGROUND = new Set(["#000000", "#FF0000", "#14B8A6"]);

function Swatch({
  colour,
  selected,
  whiteCheck,
  title,
  testId,
  onClick,
}: {
  colour: string;
  selected: boolean;
  whiteCheck: boolean;
  title: string;
  testId: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      title={title}
      data-testid={testId}
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        "relative flex size-5 shrink-0 items-center justify-center rounded border-2",
        selected ? ACCENT_BORDER : NEUTRAL_BORDER,
      )}
      style={{ backgroundColor: colour || "transparent" }}
    >
      {colour === "" && <X className="size-3 text-zinc-400" />}
      {selected && colour !== "" && <Check className={cn("size-3", whiteCheck ? "text-white" : "text-black")} />}
    </button>
  );
}

function Divider() {
  return <div className="h-6 w-px bg-zinc-200" />;
}

function CustomColour({ value, onChange }: { value: string; onChange: (colour: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  const isPalette = ANNOTATION_PALETTE.includes(value);

  useOutsidePress(wrapper, open, () => setOpen(false));

  return (
    <div ref={wrapper} className="relative">
      <button
        type="button"
        title={t("common.customColor")}
        data-testid="color-custom"
        onClick={() => setOpen((wasOpen) => !wasOpen)}
        className={cn(
          "flex size-5 items-center justify-center rounded border-2",
          isPalette ? NEUTRAL_BORDER : ACCENT_BORDER,
        )}
        style={isPalette ? undefined : { backgroundColor: value }}
      >
        {isPalette ? <Plus className="size-3 text-zinc-500" /> : <Check className="size-3 text-white" />}
      </button>
      {open && (
        <div data-testid="color-custom-popover" className="absolute top-full left-0 z-50 mt-1 rounded-lg bg-white p-2 shadow-lg ring-1 ring-zinc-200">
          <HexColorPicker color={value} onChange={onChange} />
        </div>
      )}
    </div>
  );
}

/** The tool buttons and the style of new shapes; the dialog owns every value shown here. */
export function AnnotationToolbar({
  activeTool,
  onToolChange,
  activeColor,
  onColorChange,
  textSettings,
  onTextSettingsChange,
  strokeWidth,
  onStrokeWidthChange,
  showTextSettings = false,
}: AnnotationToolbarProps) {
  const { t } = useTranslation();
  const showStroke = activeTool === "rect" || activeTool === "arrow";
  const showColour = (activeTool !== "blur" && activeTool !== "select") || showTextSettings;
  const showText = activeTool === "text" || showTextSettings;
  const fontSizeShown = TEXT_FONT_SIZES.includes(textSettings.fontSize) ? textSettings.fontSize : TEXT_FONT_SIZES[0];
  const fontFamilyShown = TEXT_FONT_OPTIONS.some((option) => option.value === textSettings.fontFamily)
    ? textSettings.fontFamily
    : TEXT_FONT_OPTIONS[0].value;
  const change = (part: Partial<TextSettings>) => onTextSettingsChange({ ...textSettings, ...part });

  return (
    <div data-testid="annotation-toolbar" className="flex flex-col gap-1">
      <div className="flex items-center gap-1">
        {ANNOTATION_TOOLS.map(({ tool, key, icon: Icon, shortcut }) => (
          <Button
            key={tool}
            size="icon"
            variant={tool === activeTool ? "default" : "outline"}
            title={`${t(key)} (${shortcut})`}
            aria-label={t(key)}
            aria-pressed={tool === activeTool}
            data-testid={`annotation-tool-${tool}`}
            onClick={() => onToolChange(tool)}
          >
            <Icon className="size-4" />
          </Button>
        ))}
      </div>
      <div className="flex h-[52px] flex-wrap items-center gap-x-3 gap-y-1 text-xs text-zinc-600">
        {!showStroke && !showColour && !showText && <span />}
        {showStroke && (
          <label className="flex items-center gap-1">
            {t("common.strokeWidth")}
            <select
              data-testid="stroke-width-select"
              value={strokeWidth}
              onChange={(event) => onStrokeWidthChange(Number(event.target.value))}
              className="rounded border border-zinc-200 bg-white px-1 py-0.5"
            >
              {STROKE_WIDTHS.map((width) => (
                <option key={width} value={width}>{`${width}px`}</option>
              ))}
            </select>
          </label>
        )}
        {showColour && (
          <div className="flex items-center gap-1">
            <span>{t("common.color")}</span>
            {ANNOTATION_PALETTE.map((colour) => (
              <Swatch
                key={colour}
                colour={colour}
                title={colour}
                testId={`color-${colour}`}
                selected={colour === activeColor}
                whiteCheck={WHITE_CHECK_ON_PALETTE.has(colour)}
                onClick={() => onColorChange(colour)}
              />
            ))}
            <CustomColour value={activeColor} onChange={onColorChange} />
          </div>
        )}
        {showText && (
          <div className="flex flex-wrap items-center gap-2">
            <div className="hidden sm:block">
              <Divider />
            </div>
            <label className="flex items-center gap-1">
              {t("common.size")}
              <select
                data-testid="text-font-size"
                value={fontSizeShown}
                onChange={(event) => change({ fontSize: Number(event.target.value) })}
                className="rounded border border-zinc-200 bg-white px-1 py-0.5"
              >
                {TEXT_FONT_SIZES.map((size) => (
                  <option key={size} value={size}>{`${size}px`}</option>
                ))}
              </select>
            </label>
            <label className="flex items-center gap-1">
              {t("common.font")}
              <select
                data-testid="text-font-family"
                value={fontFamilyShown}
                onChange={(event) => change({ fontFamily: event.target.value })}
                className="rounded border border-zinc-200 bg-white px-1 py-0.5"
              >
                {TEXT_FONT_OPTIONS.map((option) => (
                  <option key={option.value} value={option.value}>
                    {t(option.key)}
                  </option>
                ))}
              </select>
            </label>
            <div className="flex items-center gap-1">
              <span>{t("common.background")}</span>
              {TEXT_BACKGROUND_COLORS.map((colour) => (
                <Swatch
                  key={colour || "none"}
                  colour={colour}
                  title={colour || t("common.none")}
                  testId={`bg-color-${colour || "none"}`}
                  selected={colour === textSettings.backgroundColor}
                  whiteCheck={WHITE_CHECK_ON_BACKGROUND.has(colour)}
                  onClick={() => change({ backgroundColor: colour })}
                />
              ))}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
