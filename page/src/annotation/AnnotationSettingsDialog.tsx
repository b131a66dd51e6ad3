import { ArrowUpRight, Blend, type LucideIcon, Scan, Type } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { AnnotationSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { ColorSwatchPicker } from "@/ui/ColorSwatchPicker";
import { Dialog, DialogContent, DialogDescription } from "@/ui/Dialog";
import { DialogHeader } from "@/ui/DialogHeader";
import { NumberField } from "@/ui/NumberField";
import {
  ControlLabel,
  ControlLabelScope,
  SectionHeading,
  SettingsDivider,
  SettingsSelect,
  SettingsSwitch,
} from "@/ui/SettingsForm";
import { TEXT_BACKGROUND_COLORS } from "./annotationTools";

export interface AnnotationSettingsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** Caption fonts of the automatic annotation; the values are stored, the labels translated. */
export const ANNOTATION_FONT_OPTIONS: ReadonlyArray<{ value: string; key: string }> = [
  { value: "メイリオ", key: "fontOptions.meiryo" },
  { value: "游ゴシック", key: "fontOptions.yuGothic" },
  { value: "Noto Sans JP", key: "fontOptions.notoSansJP" },
];

const COLOURED_TOOLS = [
  { icon: Scan, label: "settings.annotation.rect", enabled: "enableRect", colour: "defaultRectColor", testId: "rect" },
  { icon: ArrowUpRight, label: "settings.annotation.arrow", enabled: "enableArrow", colour: "defaultArrowColor", testId: "arrow" },
] as const;

// Nothing waits for the write: the store keeps the value at once and holds
// the text of a failed write, which the dialog shows (see SaveErrorLine).
function saveAnnotation(part: Partial<AnnotationSettings>) {
  void useSettingsStore.getState().updateAnnotation(part).catch(() => {});
}

function ToolGroup({
  icon: Icon,
  label,
  checked,
  onChange,
  testId,
  children,
}: {
  icon: LucideIcon;
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  testId: string;
  children?: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-1.5">
      <ControlLabelScope>
        <div className="flex items-center gap-3">
          <Icon className="size-[18px] text-zinc-500" />
          <ControlLabel className="flex-1 text-[13px] font-medium text-zinc-800">{label}</ControlLabel>
          <SettingsSwitch checked={checked} onChange={onChange} testId={testId} />
        </div>
      </ControlLabelScope>
      {checked && children && <div className="flex flex-col gap-1.5 pl-[30px]">{children}</div>}
    </div>
  );
}

function ControlRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <ControlLabelScope>
      <div className="flex items-center gap-3">
        <ControlLabel className="w-16 shrink-0 text-xs text-zinc-500">{label}</ControlLabel>
        {children}
      </div>
    </ControlLabelScope>
  );
}

/** What the automatic annotation draws; every change is stored as it is made. */
export function AnnotationSettingsPanel() {
  const { t } = useTranslation();
  const autoAnnotation = useSettingsStore((state) => state.settings.template.enableAutoAnnotation);
  const annotation = useSettingsStore((state) => state.settings.annotation);
  const fontOptions = ANNOTATION_FONT_OPTIONS.map((option) => ({ value: option.value, label: t(option.key) }));

  return (
    <div data-testid="settings-annotation-tab" className="flex flex-col gap-6 p-6">
      <div className="flex flex-col gap-3">
        <SectionHeading>{t("settings.annotation.autoAnnotationSection")}</SectionHeading>
        <ControlLabelScope>
          <div className="flex items-center gap-3">
            <ControlLabel className="flex-1 text-[13px] font-medium text-zinc-800">
              {t("settings.annotation.aiAutoAnnotation")}
            </ControlLabel>
            <SettingsSwitch
              testId="settings-auto-annotation"
              checked={autoAnnotation}
              onChange={(checked) =>
                void useSettingsStore.getState().updateTemplate({ enableAutoAnnotation: checked }).catch(() => {})
              }
            />
          </div>
        </ControlLabelScope>
        <p className="text-xs text-zinc-500">{t("settings.annotation.autoAnnotationDescription")}</p>
      </div>
      <SettingsDivider />
      <div className="flex flex-col gap-4">
        <SectionHeading>{t("settings.annotation.toolSection")}</SectionHeading>
        {COLOURED_TOOLS.map(({ icon, label, enabled, colour, testId }) => (
          <ToolGroup
            key={enabled}
            icon={icon}
            label={t(label)}
            testId={`settings-enable-${testId}`}
            checked={annotation[enabled]}
            onChange={(checked) => saveAnnotation({ [enabled]: checked })}
          >
            <ControlRow label={t("common.color")}>
              <ColorSwatchPicker
                testId={`settings-${testId}-color`}
                value={annotation[colour]}
                onChange={(value) => saveAnnotation({ [colour]: value })}
              />
            </ControlRow>
          </ToolGroup>
        ))}
        <ToolGroup
          icon={Blend}
          label={t("settings.annotation.blur")}
          testId="settings-enable-blur"
          checked={annotation.enableBlur}
          onChange={(enableBlur) => saveAnnotation({ enableBlur })}
        />
        <ToolGroup
          icon={Type}
          label={t("settings.annotation.text")}
          testId="settings-enable-text"
          checked={annotation.enableDescription}
          onChange={(enableDescription) => saveAnnotation({ enableDescription })}
        >
          <ControlRow label={t("common.color")}>
            <ColorSwatchPicker
              testId="settings-text-color"
              value={annotation.defaultDescriptionColor}
              onChange={(defaultDescriptionColor) => saveAnnotation({ defaultDescriptionColor })}
            />
          </ControlRow>
          <ControlRow label={t("common.background")}>
            <ColorSwatchPicker
              testId="settings-text-bg-color"
              presets={TEXT_BACKGROUND_COLORS}
              allowNone
              value={annotation.defaultDescriptionBgColor}
              onChange={(defaultDescriptionBgColor) => saveAnnotation({ defaultDescriptionBgColor })}
            />
          </ControlRow>
          <ControlRow label={t("common.font")}>
            <SettingsSelect
              testId="settings-text-font"
              value={annotation.defaultDescriptionFont}
              options={fontOptions}
              onChange={(defaultDescriptionFont) => saveAnnotation({ defaultDescriptionFont })}
            />
          </ControlRow>
          <ControlRow label={t("common.size")}>
            <NumberField
              testId="settings-text-font-size"
              value={annotation.defaultDescriptionFontSize}
              min={8}
              max={48}
              unit="px"
              onChange={(defaultDescriptionFontSize) => saveAnnotation({ defaultDescriptionFontSize })}
            />
          </ControlRow>
        </ToolGroup>
      </div>
    </div>
  );
}

/**
 * The page-wide settings notice lies outside this modal dialog, hidden from
 * assistive technology and out of reach while it is open; so a failed write
 * is also shown here, where the change was made.
 */
function SaveErrorLine() {
  const { t } = useTranslation();
  const saveError = useSettingsStore((state) => state.saveError);
  if (saveError === null) return null;
  return (
    <div
      role="alert"
      data-testid="annotation-settings-save-error"
      className="mx-6 mt-4 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm break-words text-red-700"
    >
      {t("settings.saveFailed", { message: saveError })}
    </div>
  );
}

export function AnnotationSettingsDialog({ open, onOpenChange }: AnnotationSettingsDialogProps) {
  const { t } = useTranslation();
  // The popup has no overflow clip: nothing inside reaches its rounded corners
  // (the body scrolls in a box of its own), and WebKitGTK paints whatever lies
  // under a rounded clip through a mask, which doubled the opening frames.
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onOpenChange(false)}>
      <DialogContent
        data-testid="annotation-settings-dialog"
        showCloseButton={false}
        align="center"
        className="flex h-[80vh] w-[840px] max-w-[90%] flex-col gap-0 p-0 sm:max-w-[840px]"
      >
        <DialogHeader
          title={t("annotationSettings.title")}
          onClose={() => onOpenChange(false)}
          closeTestId="annotation-settings-close-button"
        >
          <DialogDescription className="sr-only">{t("annotationSettings.description")}</DialogDescription>
        </DialogHeader>
        <div className="min-h-0 flex-1 overflow-y-auto">
          <SaveErrorLine />
          <AnnotationSettingsPanel />
        </div>
      </DialogContent>
    </Dialog>
  );
}
