import { useTranslation } from "react-i18next";
import { ErrorNotice } from "@/ui/ErrorNotice";
import { useSettingsStore } from "./settingsStore";

/**
 * Most settings callers change a value without waiting for the write, so a
 * failed write is shown here once for all of them instead of vanishing.
 */
export function SettingsSaveErrorNotice() {
  const { t } = useTranslation();
  const saveError = useSettingsStore((state) => state.saveError);
  const dismiss = useSettingsStore((state) => state.dismissSaveError);
  if (saveError === null) return null;

  return (
    <ErrorNotice
      testId="settings-save-error"
      className="fixed right-4 bottom-4 z-70 max-w-md rounded-lg px-3 py-2 text-red-700 shadow-lg"
      onDismiss={dismiss}
    >
      {t("settings.saveFailed", { message: saveError })}
    </ErrorNotice>
  );
}
