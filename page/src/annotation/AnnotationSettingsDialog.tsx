import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useSettingsStore } from "@/app/settingsStore";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/ui/Dialog";
import { SectionHeading, SettingsRow, SettingsSwitch } from "@/ui/SettingsForm";

export interface AnnotationSettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

type ToolSwitch = { field: "enableRect" | "enableArrow" | "enableBlur" | "enableDescription"; label: string };

const TOOL_SWITCHES: ToolSwitch[] = [
  { field: "enableRect", label: "settings.annotation.rect" },
  { field: "enableArrow", label: "settings.annotation.arrow" },
  { field: "enableBlur", label: "settings.annotation.blur" },
  { field: "enableDescription", label: "settings.annotation.text" },
];

/**
 * The on/off switches of the annotation settings; the default look of each
 * tool comes with the annotation editor.
 */
export function AnnotationSettingsDialog({ open, onOpenChange }: AnnotationSettingsDialogProps) {
  const { t } = useTranslation();
  const autoAnnotation = useSettingsStore((state) => state.settings.template.enableAutoAnnotation);
  const annotation = useSettingsStore((state) => state.settings.annotation);
  const { updateTemplate, updateAnnotation } = useSettingsStore.getState();

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        data-testid="annotation-settings-dialog"
        showCloseButton={false}
        align="center"
        className="gap-0 rounded-2xl border p-0"
      >
        <div className="flex h-14 items-center border-b border-zinc-200 px-6">
          <DialogTitle className="flex-1 text-lg font-semibold">{t("annotationSettings.title")}</DialogTitle>
          <DialogDescription className="sr-only">{t("annotationSettings.description")}</DialogDescription>
          <button
            type="button"
            aria-label={t("common.close")}
            onClick={() => onOpenChange(false)}
            className="rounded-lg p-1.5 text-zinc-500 hover:bg-zinc-100"
          >
            <X className="size-[18px]" />
          </button>
        </div>
        <div className="flex flex-col gap-4 p-6">
          <SectionHeading>{t("settings.annotation.autoAnnotationSection")}</SectionHeading>
          <SettingsRow label={t("settings.annotation.aiAutoAnnotation")}>
            <SettingsSwitch
              checked={autoAnnotation}
              onChange={(checked) => void updateTemplate({ enableAutoAnnotation: checked }).catch(() => {})}
            />
          </SettingsRow>
          <SectionHeading>{t("settings.annotation.toolSection")}</SectionHeading>
          {TOOL_SWITCHES.map(({ field, label }) => (
            <SettingsRow key={field} label={t(label)}>
              <SettingsSwitch
                checked={annotation[field]}
                onChange={(checked) => void updateAnnotation({ [field]: checked }).catch(() => {})}
              />
            </SettingsRow>
          ))}
        </div>
      </DialogContent>
    </Dialog>
  );
}
