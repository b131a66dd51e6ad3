import { TriangleAlert, X } from "lucide-react";
import { useTranslation } from "react-i18next";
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
    <div
      role="alert"
      data-testid="settings-save-error"
      className="fixed right-4 bottom-4 z-70 flex max-w-md items-start gap-2 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-700 shadow-lg"
    >
      <TriangleAlert className="mt-0.5 size-4 shrink-0" />
      <span className="flex-1 break-words">{t("settings.saveFailed", { message: saveError })}</span>
      <button
        type="button"
        aria-label={t("common.close")}
        onClick={dismiss}
        className="shrink-0 rounded p-0.5 text-red-500 hover:bg-red-100"
      >
        <X className="size-4" />
      </button>
    </div>
  );
}
