export type UiLanguage = "ja" | "en";

/** "auto" follows the web view's language: Japanese for any "ja" tag, English for everything else. */
export function detectUiLanguage(preferred: string = navigator.language): UiLanguage {
  return preferred.startsWith("ja") ? "ja" : "en";
}

/**
 * Turns the `uiLanguage` preference into a catalogue code. A hand-edited value
 * other than "auto" passes through unchecked; i18next then falls back to English.
 */
export function resolveUiLanguage(value: string): string {
  return value === "auto" ? detectUiLanguage() : value;
}
