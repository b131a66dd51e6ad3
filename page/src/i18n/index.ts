import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./en";
import { ja } from "./ja";
import { detectUiLanguage } from "./language";

export { detectUiLanguage, resolveUiLanguage } from "./language";
export type { UiLanguage } from "./language";

// The catalogues are inline, so initialisation finishes synchronously and the
// first render already has its texts.
void i18n.use(initReactI18next).init({
  resources: {
    ja: { translation: ja },
    en: { translation: en },
  },
  lng: detectUiLanguage(),
  fallbackLng: "en",
  initAsync: false,
  // React escapes what it renders; escaping here as well would double-escape.
  interpolation: { escapeValue: false },
});

export { i18n };
export default i18n;
