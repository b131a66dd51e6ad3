import { ArrowRight, CircleDot, EyeOff, Highlighter, type LucideIcon, MousePointer2, Square, Type } from "lucide-react";
import { SWATCH_PRESETS, TEXT_BG_PRESETS } from "@/ui/color";

export type AnnotationTool = "select" | "rect" | "arrow" | "callout" | "highlight" | "blur" | "text";

/** Size, family and background of new texts; the empty background means no box. */
export interface TextSettings {
  fontSize: number;
  fontFamily: string;
  backgroundColor: string;
}

export interface ToolEntry {
  tool: AnnotationTool;
  key: string;
  icon: LucideIcon;
  shortcut: string;
}

export const ANNOTATION_TOOLS: readonly ToolEntry[] = [
  { tool: "select", key: "annotationTool.select", icon: MousePointer2, shortcut: "V" },
  { tool: "rect", key: "annotationTool.rect", icon: Square, shortcut: "R" },
  { tool: "arrow", key: "annotationTool.arrow", icon: ArrowRight, shortcut: "A" },
  { tool: "callout", key: "annotationTool.callout", icon: CircleDot, shortcut: "C" },
  { tool: "highlight", key: "annotationTool.highlight", icon: Highlighter, shortcut: "H" },
  { tool: "blur", key: "annotationTool.blur", icon: EyeOff, shortcut: "B" },
  { tool: "text", key: "annotationTool.text", icon: Type, shortcut: "T" },
];

export const TOOL_SHORTCUT_KEYS: Readonly<Record<string, AnnotationTool>> = Object.fromEntries(
  ANNOTATION_TOOLS.map((entry) => [entry.shortcut.toLowerCase(), entry.tool]),
);

export const STROKE_WIDTHS = [1, 2, 3, 5, 8];
export const ANNOTATION_PALETTE = SWATCH_PRESETS;
export const TEXT_FONT_SIZES = [16, 20, 24, 32, 40, 48, 64];
export const TEXT_BACKGROUND_COLORS = TEXT_BG_PRESETS;

export const TEXT_FONT_OPTIONS: ReadonlyArray<{ value: string; key: string }> = [
  { value: "sans-serif", key: "annotationFontOptions.gothic" },
  { value: "serif", key: "annotationFontOptions.mincho" },
  { value: "monospace", key: "annotationFontOptions.monospace" },
  { value: "メイリオ", key: "annotationFontOptions.meiryo" },
  { value: "Yu Gothic", key: "annotationFontOptions.yuGothic" },
  { value: "Arial", key: "annotationFontOptions.arial" },
];

function typesIntoField(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement
  );
}

/**
 * The tool a key press picks, or none: presses into fields and presses with
 * Ctrl, Meta or Alt are never shortcuts; Shift is not looked at.
 */
export function shortcutTool(event: KeyboardEvent): AnnotationTool | undefined {
  if (event.ctrlKey || event.metaKey || event.altKey || typesIntoField(event.target)) return undefined;
  return TOOL_SHORTCUT_KEYS[event.key.toLowerCase()];
}
