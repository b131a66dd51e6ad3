import type { DateFormat, OutputLanguage } from "@/model/settings";

/** The section labels of a step, in the language the document is written in. */
export interface OutputLabels {
  goal: string;
  actions: string;
  notes: string;
}

export const OUTPUT_LABELS: Readonly<Record<OutputLanguage, OutputLabels>> = {
  ja: { goal: "目的", actions: "操作手順", notes: "補足" },
  en: { goal: "Goal", actions: "Steps", notes: "Notes" },
  zh: { goal: "目的", actions: "操作步骤", notes: "备注" },
  ko: { goal: "목적", actions: "조작 절차", notes: "보충" },
  fr: { goal: "Objectif", actions: "Étapes", notes: "Notes" },
  it: { goal: "Obiettivo", actions: "Passaggi", notes: "Note" },
  de: { goal: "Ziel", actions: "Schritte", notes: "Hinweise" },
  es: { goal: "Objetivo", actions: "Pasos", notes: "Notas" },
  pt: { goal: "Objetivo", actions: "Etapas", notes: "Notas" },
};

export function getOutputLabels(language?: string): OutputLabels {
  return OUTPUT_LABELS[language as OutputLanguage] ?? OUTPUT_LABELS.ja;
}

export const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
] as const;

const two = (n: number) => String(n).padStart(2, "0");

/** A date in one of the fixed patterns; anything unknown reads as yyyy/mm/dd. Local calendar date. */
export function formatDateByPattern(format: string, date: Date): string {
  const y = date.getFullYear();
  const m = date.getMonth() + 1;
  const d = date.getDate();
  switch (format) {
    case "yyyy-mm-dd":
      return `${y}-${two(m)}-${two(d)}`;
    case "yyyy.mm.dd":
      return `${y}.${two(m)}.${two(d)}`;
    case "ja":
      return `${y}年${m}月${d}日`;
    case "long-en-mdy":
      return `${MONTH_NAMES[m - 1]} ${d}, ${y}`;
    case "long-en-dmy":
      return `${d} ${MONTH_NAMES[m - 1]} ${y}`;
    case "mm/dd/yyyy":
      return `${two(m)}/${two(d)}/${y}`;
    case "dd/mm/yyyy":
      return `${two(d)}/${two(m)}/${y}`;
    case "dd.mm.yyyy":
      return `${two(d)}.${two(m)}.${y}`;
    default:
      return `${y}/${two(m)}/${two(d)}`;
  }
}

/**
 * The language tag of each output language as a document declares it (and,
 * for the Latin-script ones, the locale whose long date "auto" writes).
 */
export const LANGUAGE_TAGS: Readonly<Record<OutputLanguage, string>> = {
  ja: "ja-JP",
  en: "en-US",
  zh: "zh-CN",
  ko: "ko-KR",
  fr: "fr-FR",
  it: "it-IT",
  de: "de-DE",
  es: "es-ES",
  pt: "pt-BR",
};

/** The tag of the output language; a missing or unknown one counts as "ja", as the labels do. */
export function languageTag(language?: string): string {
  return LANGUAGE_TAGS[language as OutputLanguage] ?? LANGUAGE_TAGS.ja;
}

// The East Asian long dates are written here; the locale data writes the others.
const LOCALE_DATES: ReadonlySet<string> = new Set(["en", "fr", "it", "de", "es", "pt"]);

/** The "auto" date: the usual long date of the output language. */
export function formatLocalizedLongDate(language?: string, date: Date = new Date()): string {
  const y = date.getFullYear();
  const m = date.getMonth() + 1;
  const d = date.getDate();
  const locale = language && LOCALE_DATES.has(language) ? languageTag(language) : undefined;
  if (locale) return date.toLocaleDateString(locale, { year: "numeric", month: "long", day: "numeric" });
  if (language === "ko") return `${y}년 ${m}월 ${d}일`;
  return `${y}年${m}月${d}日`;
}

export function formatDocumentDate(format: DateFormat | string, language?: string, date: Date = new Date()): string {
  return format === "auto" ? formatLocalizedLongDate(language, date) : formatDateByPattern(format, date);
}

export interface HeaderFooterTokens {
  date: string;
  title: string;
}

/**
 * Split and join rather than String.replace: a title typed with "$&" or "$1"
 * must reach the page as typed, and a "{date}" inside the title stays text.
 */
export function fillTokens(text: string, tokens: HeaderFooterTokens): string {
  return text.split("{date}").join(tokens.date).split("{title}").join(tokens.title);
}

/** Header or footer text with its tokens filled, or "" when there is none. */
export function filledText(text: string, dateFormat: DateFormat, language: string, title: string): string {
  return text ? fillTokens(text, { date: formatDocumentDate(dateFormat, language), title }) : "";
}

export function formatPageNumber(current: number, total: number, format: string): string {
  return format === "current" ? String(current) : `${current} / ${total}`;
}

export type VerticalSide = "top" | "bottom";
export type Alignment = "left" | "center" | "right";

export function splitPageNumberPosition(position: string): { vertical: VerticalSide; align: Alignment } {
  const [vertical, align] = position.split("-");
  return {
    vertical: vertical === "top" ? "top" : "bottom",
    align: align === "left" || align === "right" ? align : "center",
  };
}

export interface PageNumberContext {
  enabled: boolean;
  format: string;
  showCoverPage: boolean;
  includeCoverPage: boolean;
  totalPages: number;
}

/** The number printed on page `page` (counted from 1, the cover included), or undefined for none. */
export function pageNumberLabel(page: number, context: PageNumberContext): string | undefined {
  if (!context.enabled) return undefined;
  if (context.showCoverPage && !context.includeCoverPage) {
    return page === 1 ? undefined : formatPageNumber(page - 1, context.totalPages - 1, context.format);
  }
  return formatPageNumber(page, context.totalPages, context.format);
}

/** Lines that print: blank ones are dropped, the others keep their spaces. */
export function printedLines(lines: readonly string[] | undefined): string[] {
  return (lines ?? []).filter((line) => line.trim() !== "");
}

export const UNTITLED = "Untitled";

export interface TextSwitches {
  bold: boolean;
  italic: boolean;
  underline: boolean;
}

/** The three switches of a template element, read from its fields `<prefix>Bold` and so on. */
export function switchesOf(section: object, prefix: string): TextSwitches {
  const fields = section as Record<string, unknown>;
  return {
    bold: fields[`${prefix}Bold`] === true,
    italic: fields[`${prefix}Italic`] === true,
    underline: fields[`${prefix}Underline`] === true,
  };
}

