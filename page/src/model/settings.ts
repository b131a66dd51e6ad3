import { CANDIDATE_INTERVAL_SEC } from "./constants";

export const SETTINGS_VERSION = 1;

export const OUTPUT_LANGUAGES = ["ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"] as const;
export type OutputLanguage = (typeof OUTPUT_LANGUAGES)[number];

export const DOCUMENT_FONTS = ["メイリオ", "游ゴシック", "Noto Sans JP"] as const;
export type DocumentFont = (typeof DOCUMENT_FONTS)[number];

/** In the order the selections offer them. */
export const DATE_FORMATS = [
  "yyyy/mm/dd",
  "yyyy-mm-dd",
  "yyyy.mm.dd",
  "ja",
  "long-en-mdy",
  "long-en-dmy",
  "mm/dd/yyyy",
  "dd/mm/yyyy",
  "dd.mm.yyyy",
] as const;
/** "auto" (the long date of the output language) is offered by no control but still understood by the output. */
export type DateFormat = (typeof DATE_FORMATS)[number] | "auto";

export const CANDIDATE_INTERVALS = [0.5, 1, 1.5, 2, 2.5, 3] as const;

export type UiLanguagePreference = "auto" | "ja" | "en";
export type Alignment = "left" | "center" | "right";
export type PageNumberPosition =
  | "top-left"
  | "top-center"
  | "top-right"
  | "bottom-left"
  | "bottom-center"
  | "bottom-right";
export type LayoutPresetName = "compact" | "standard" | "spacious";

export interface Preferences {
  uiLanguage: UiLanguagePreference;
  /** "auto" lets speech-to-text detect the language. */
  audioLanguage: "auto" | OutputLanguage;
  outputLanguage: OutputLanguage;
  candidateIntervalSec: number;
  autoUpdateEnabled: boolean;
  aiConsentAccepted: boolean;
}

export interface PageNumberSettings {
  enabled: boolean;
  position: PageNumberPosition;
  format: "currentTotal" | "current";
  fontSize: number;
  color: string;
  includeCoverPage: boolean;
}

export interface CoverSettings {
  showDate: boolean;
  dateFormat: DateFormat;
}

/** Document layout; sizes in points, lengths in millimetres. */
export interface DocxTemplate {
  marginV: number;
  marginH: number;
  logoWidth: number;
  logoTop: number;
  h1FontSize: number;
  h2FontSize: number;
  bodyFontSize: number;
  hfFontSize: number;
  h1Bold: boolean;
  h1Italic: boolean;
  h1Underline: boolean;
  h2Bold: boolean;
  h2Italic: boolean;
  h2Underline: boolean;
  bodyBold: boolean;
  bodyItalic: boolean;
  bodyUnderline: boolean;
  imageWidth: number;
  h1Color: string;
  h2Color: string;
  bodyColor: string;
  hfColor: string;
  bodyLineHeight: number;
  coverTitleFontSize: number;
  coverTitleColor: string;
  coverTitleBold: boolean;
  coverTitleItalic: boolean;
  coverTitleUnderline: boolean;
  coverDateFontSize: number;
  coverDateColor: string;
  coverDateBold: boolean;
  coverDateItalic: boolean;
  coverDateUnderline: boolean;
}

/**
 * Slide layout on 16:9 slides; sizes in points, lengths in inches. The size
 * names differ from DocxTemplate on purpose: both are part of the stored format.
 */
export interface PptxTemplate {
  logoWidth: number;
  logoTop: number;
  coverTitleSize: number;
  chapterTitleSize: number;
  stepTitleSize: number;
  bodyFontSize: number;
  hfFontSize: number;
  imageAreaWidth: number;
  coverTitleColor: string;
  chapterTitleColor: string;
  stepTitleColor: string;
  bodyColor: string;
  hfColor: string;
  coverTitleBold: boolean;
  coverTitleItalic: boolean;
  coverTitleUnderline: boolean;
  chapterTitleBold: boolean;
  chapterTitleItalic: boolean;
  chapterTitleUnderline: boolean;
  stepTitleBold: boolean;
  stepTitleItalic: boolean;
  stepTitleUnderline: boolean;
  bodyBold: boolean;
  bodyItalic: boolean;
  bodyUnderline: boolean;
  bodyLineHeight: number;
  coverDateFontSize: number;
  coverDateColor: string;
  coverDateBold: boolean;
  coverDateItalic: boolean;
  coverDateUnderline: boolean;
}

export interface TemplateSettings {
  logoPath: string;
  /** "{date}" and "{title}" are replaced in the output. */
  headerText: string;
  headerAlign: Alignment;
  footerText: string;
  footerAlign: Alignment;
  accentColor: string;
  bodyFont: string;
  headingFont: string;
  coverFont: string;
  showCoverPage: boolean;
  preset: LayoutPresetName | "custom";
  enableAutoAnnotation: boolean;
  pageNumber: PageNumberSettings;
  headerDivider: boolean;
  footerDivider: boolean;
  headerDateFormat: DateFormat;
  footerDateFormat: DateFormat;
  cover: CoverSettings;
  docx: DocxTemplate;
  pptx: PptxTemplate;
}

export interface AnnotationSettings {
  enableCrop: boolean;
  enableRect: boolean;
  enableArrow: boolean;
  enableBlur: boolean;
  enableDescription: boolean;
  defaultRectColor: string;
  defaultArrowColor: string;
  defaultDescriptionColor: string;
  /** Empty for no caption background. */
  defaultDescriptionBgColor: string;
  defaultDescriptionFont: string;
  defaultDescriptionFontSize: number;
}

export interface AppSettings {
  settingsVersion: number;
  preferences: Preferences;
  template: TemplateSettings;
  annotation: AnnotationSettings;
}

type DeepReadonly<T> = { readonly [K in keyof T]: T[K] extends object ? DeepReadonly<T[K]> : T[K] };

function deepFreeze<T extends object>(value: T): DeepReadonly<T> {
  for (const child of Object.values(value)) {
    if (child !== null && typeof child === "object") deepFreeze(child);
  }
  return Object.freeze(value) as DeepReadonly<T>;
}

/** Frozen so that nobody edits the shared defaults by accident; take `defaultSettings()` instead. */
export const DEFAULT_SETTINGS: DeepReadonly<AppSettings> = deepFreeze<AppSettings>({
  settingsVersion: SETTINGS_VERSION,
  preferences: {
    uiLanguage: "auto",
    audioLanguage: "auto",
    outputLanguage: "ja",
    candidateIntervalSec: CANDIDATE_INTERVAL_SEC,
    autoUpdateEnabled: true,
    aiConsentAccepted: false,
  },
  template: {
    logoPath: "",
    headerText: "",
    headerAlign: "center",
    footerText: "",
    footerAlign: "center",
    accentColor: "#14B8A6",
    bodyFont: "メイリオ",
    headingFont: "メイリオ",
    coverFont: "メイリオ",
    showCoverPage: true,
    preset: "standard",
    enableAutoAnnotation: false,
    pageNumber: {
      enabled: true,
      position: "bottom-center",
      format: "currentTotal",
      fontSize: 9,
      color: "#000000",
      includeCoverPage: false,
    },
    headerDivider: false,
    footerDivider: false,
    headerDateFormat: "yyyy/mm/dd",
    footerDateFormat: "yyyy/mm/dd",
    cover: {
      showDate: true,
      dateFormat: "yyyy/mm/dd",
    },
    docx: {
      marginV: 20,
      marginH: 20,
      logoWidth: 40,
      logoTop: 10,
      h1FontSize: 22,
      h2FontSize: 16,
      bodyFontSize: 11,
      hfFontSize: 9,
      h1Bold: true,
      h1Italic: false,
      h1Underline: false,
      h2Bold: true,
      h2Italic: false,
      h2Underline: false,
      bodyBold: false,
      bodyItalic: false,
      bodyUnderline: false,
      imageWidth: 160,
      h1Color: "#000000",
      h2Color: "#000000",
      bodyColor: "#000000",
      hfColor: "#000000",
      bodyLineHeight: 1.4,
      coverTitleFontSize: 28,
      coverTitleColor: "#000000",
      coverTitleBold: true,
      coverTitleItalic: false,
      coverTitleUnderline: false,
      coverDateFontSize: 12,
      coverDateColor: "#000000",
      coverDateBold: false,
      coverDateItalic: false,
      coverDateUnderline: false,
    },
    pptx: {
      logoWidth: 1.2,
      logoTop: 0.3,
      coverTitleSize: 32,
      chapterTitleSize: 28,
      stepTitleSize: 18,
      bodyFontSize: 12,
      hfFontSize: 8,
      imageAreaWidth: 6,
      coverTitleColor: "#000000",
      chapterTitleColor: "#000000",
      stepTitleColor: "#000000",
      bodyColor: "#000000",
      hfColor: "#000000",
      coverTitleBold: true,
      coverTitleItalic: false,
      coverTitleUnderline: false,
      chapterTitleBold: true,
      chapterTitleItalic: false,
      chapterTitleUnderline: false,
      stepTitleBold: true,
      stepTitleItalic: false,
      stepTitleUnderline: false,
      bodyBold: false,
      bodyItalic: false,
      bodyUnderline: false,
      bodyLineHeight: 1,
      coverDateFontSize: 14,
      coverDateColor: "#000000",
      coverDateBold: false,
      coverDateItalic: false,
      coverDateUnderline: false,
    },
  },
  annotation: {
    enableCrop: true,
    enableRect: true,
    enableArrow: true,
    enableBlur: true,
    enableDescription: true,
    defaultRectColor: "#FF0000",
    defaultArrowColor: "#FF0000",
    defaultDescriptionColor: "#FF0000",
    defaultDescriptionBgColor: "#FFFFFF",
    defaultDescriptionFont: "メイリオ",
    defaultDescriptionFontSize: 16,
  },
});

/** A fresh, mutable copy of the defaults: nothing may share the constant itself. */
export function defaultSettings(): AppSettings {
  return structuredClone(DEFAULT_SETTINGS) as AppSettings;
}

export const DOCX_PRESETS: DeepReadonly<Record<LayoutPresetName, Partial<DocxTemplate>>> = deepFreeze({
  compact: { marginV: 15, marginH: 15, h1FontSize: 18, h2FontSize: 14, bodyFontSize: 10, imageWidth: 140, bodyLineHeight: 1.2 },
  standard: { marginV: 20, marginH: 20, h1FontSize: 22, h2FontSize: 16, bodyFontSize: 11, imageWidth: 160, bodyLineHeight: 1.4 },
  spacious: { marginV: 30, marginH: 25, h1FontSize: 26, h2FontSize: 18, bodyFontSize: 12, imageWidth: 170, bodyLineHeight: 1.6 },
});

export const PPTX_PRESETS: DeepReadonly<Record<LayoutPresetName, Partial<PptxTemplate>>> = deepFreeze({
  compact: { coverTitleSize: 28, chapterTitleSize: 24, stepTitleSize: 16, bodyFontSize: 11, imageAreaWidth: 5.5, bodyLineHeight: 0.9 },
  standard: { coverTitleSize: 32, chapterTitleSize: 28, stepTitleSize: 18, bodyFontSize: 12, imageAreaWidth: 6, bodyLineHeight: 1 },
  spacious: { coverTitleSize: 36, chapterTitleSize: 32, stepTitleSize: 20, bodyFontSize: 14, imageAreaWidth: 6.5, bodyLineHeight: 1.15 },
});

/** Overlays the preset's rows on the layouts; fields the rows do not list stay as they were. */
export function applyLayoutPreset(template: TemplateSettings, name: LayoutPresetName): TemplateSettings {
  return {
    ...template,
    preset: name,
    docx: { ...template.docx, ...DOCX_PRESETS[name] },
    pptx: { ...template.pptx, ...PPTX_PRESETS[name] },
  };
}
