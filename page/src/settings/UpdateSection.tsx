import { useId } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { SectionHeading, SettingsSwitch } from "@/ui/SettingsForm";
import { useSettingsStore } from "./settingsStore";
import { checkForUpdates, isBusyState, type UpdateState, useUpdaterStore } from "@/updates/updateFlow";

type TFunction = ReturnType<typeof useTranslation>["t"];

/** The dot colour and text of the status line for one updater state; no dot while nothing is to report. */
export function updateStatusLine(state: UpdateState, t: TFunction): { dot: string | null; text: string } {
  switch (state.kind) {
    case "checking":
      return { dot: "bg-amber-500", text: t("update.manualCheck.checking") };
    case "available":
      return { dot: "bg-teal-500", text: t("update.dialog.available", { version: state.update.version }) };
    case "upToDate":
      return { dot: "bg-green-500", text: t("update.manualCheck.upToDate") };
    case "error":
      return { dot: "bg-red-500", text: t(`update.error.${state.error.kind}`) };
    default:
      return { dot: null, text: t("update.manualCheck.label") };
  }
}

export function UpdateSection() {
  const { t } = useTranslation();
  const autoUpdateEnabled = useSettingsStore((store) => store.settings.preferences.autoUpdateEnabled);
  const updaterState = useUpdaterStore((store) => store.state);
  const status = updateStatusLine(updaterState, t);
  const switchId = useId();
  const descriptionId = useId();

  return (
    <section data-testid="settings-update-section" className="flex flex-col gap-4">
      <SectionHeading>{t("update.cardTitle")}</SectionHeading>
      <div className="flex items-center gap-4">
        <div className="min-w-0 flex-1">
          <label htmlFor={switchId} className="block text-[13px] font-medium text-zinc-800">
            {t("settings.general.autoUpdate")}
          </label>
          <div id={descriptionId} className="text-xs text-zinc-500">
            {t("update.autoUpdateDescription")}
          </div>
        </div>
        <SettingsSwitch
          id={switchId}
          describedBy={descriptionId}
          testId="settings-auto-update"
          checked={autoUpdateEnabled}
          onChange={(checked) =>
            // A failed write is shown by the page-wide settings notice.
            void useSettingsStore.getState().updatePreferences({ autoUpdateEnabled: checked }).catch(() => {})
          }
        />
      </div>
      <div className="flex items-center gap-4">
        <div className="flex min-w-0 flex-1 items-center gap-2">
          {status.dot && <span data-testid="settings-update-dot" className={cn("size-2 shrink-0 rounded-full", status.dot)} />}
          <span data-testid="settings-update-status" className="truncate text-[13px] text-zinc-700">
            {status.text}
          </span>
        </div>
        <button
          type="button"
          data-testid="settings-manual-update-check"
          disabled={isBusyState(updaterState)}
          onClick={() => void checkForUpdates()}
          className="shrink-0 rounded-lg border border-zinc-200 px-3 py-1.5 text-[13px] text-zinc-700 hover:bg-zinc-50 disabled:opacity-50"
        >
          {t("update.manualCheck.button")}
        </button>
      </div>
    </section>
  );
}
