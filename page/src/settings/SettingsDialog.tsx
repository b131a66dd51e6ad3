import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent, DialogDescription } from "@/ui/Dialog";
import { DialogHeader } from "@/ui/DialogHeader";
import { getAppVersion } from "@/services/appVersion";
import { APP_NAME, APP_VERSION } from "@/model/constants";
import { GeneralSettingsTab } from "./GeneralSettingsTab";
import { COPYRIGHT_HOLDER } from "./legalTexts";
import { LegalLinksRow } from "./LegalLinksRow";

export type SettingsTabId = "general";

export interface SettingsDialogProps {
  open: boolean;
  /** The dialog only ever asks to close. */
  onOpenChange: (open: boolean) => void;
  initialTab?: SettingsTabId;
}

const TABS: ReadonlyArray<{ id: SettingsTabId; label: string }> = [{ id: "general", label: "settings.tabs.general" }];

/** The general preferences; every change is stored the moment it is made, so there is no Save. */
export function SettingsDialog({ open, onOpenChange, initialTab }: SettingsDialogProps) {
  const { t } = useTranslation();
  const [activeTab, setActiveTab] = useState<SettingsTabId>(initialTab ?? "general");
  const [versionText, setVersionText] = useState(APP_VERSION);

  useEffect(() => {
    if (open && initialTab) setActiveTab(initialTab);
  }, [open, initialTab]);

  // Asked once per mounting of the hosting page, not at each opening.
  useEffect(() => {
    let mounted = true;
    getAppVersion()
      .then((version) => mounted && setVersionText(version))
      .catch(() => {});
    return () => {
      mounted = false;
    };
  }, []);

  // The popup has no overflow clip: nothing inside reaches its rounded corners
  // (the body scrolls in a box of its own), and WebKitGTK paints whatever lies
  // under a rounded clip through a mask, which doubled the opening frames.
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onOpenChange(false)}>
      <DialogContent
        data-testid="settings-dialog"
        showCloseButton={false}
        align="center"
        className="flex h-[80vh] w-[980px] max-w-[92%] flex-col gap-0 p-0 sm:max-w-[980px]"
      >
        <DialogHeader title={t("settings.title")} onClose={() => onOpenChange(false)} closeTestId="settings-close-button">
          <DialogDescription className="sr-only">{t("settings.description")}</DialogDescription>
        </DialogHeader>

        <div data-testid="settings-tab-bar" role="tablist" className="flex shrink-0 gap-4 border-b border-zinc-200 px-6">
          {TABS.map((tab) => (
            <button
              key={tab.id}
              type="button"
              role="tab"
              aria-selected={activeTab === tab.id}
              data-testid={`settings-tab-${tab.id}`}
              onClick={() => setActiveTab(tab.id)}
              className={cn(
                "-mb-px border-b-2 py-3 text-sm",
                activeTab === tab.id
                  ? "border-teal-500 font-semibold text-teal-600"
                  : "border-transparent text-zinc-500 hover:text-teal-600",
              )}
            >
              {t(tab.label)}
            </button>
          ))}
        </div>

        <div className="min-h-0 flex-1 overflow-y-auto">
          {activeTab === "general" && <GeneralSettingsTab />}
          <LegalLinksRow />
        </div>

        <div className="flex shrink-0 items-center justify-between border-t border-zinc-200 px-6 py-3 text-xs text-zinc-400">
          <span data-testid="settings-version">
            {APP_NAME} v{versionText}
          </span>
          <span>{t("about.copyright", { year: new Date().getFullYear(), holder: COPYRIGHT_HOLDER })}</span>
        </div>
      </DialogContent>
    </Dialog>
  );
}
