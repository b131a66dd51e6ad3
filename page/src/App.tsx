import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { APP_NAME } from "@/app/constants";
import { SettingsSaveErrorNotice } from "@/app/SettingsSaveErrorNotice";
import { useSettingsStore } from "@/app/settingsStore";
import { resolveUiLanguage } from "@/i18n";

/** Root component: loads the settings, applies the interface language and hosts the page-wide notices. */
export function App() {
  const { i18n } = useTranslation();

  useEffect(() => {
    useSettingsStore
      .getState()
      .loadSettings()
      .then(() => {
        void i18n.changeLanguage(resolveUiLanguage(useSettingsStore.getState().settings.preferences.uiLanguage));
      })
      .catch((error: unknown) => console.error("[app] failed to load settings:", error));
  }, [i18n]);

  return (
    <>
      <main data-testid="main-area" className="flex h-screen items-center justify-center bg-zinc-50">
        <h1 className="text-lg font-bold text-zinc-900">{APP_NAME}</h1>
      </main>
      <SettingsSaveErrorNotice />
    </>
  );
}
