import { FileText, Presentation, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Group, Panel } from "react-resizable-panels";
import { useAppStore } from "@/state/appStore";
import { useConfirm } from "@/ui/ConfirmDialog";
import type { LayoutPresetName, TemplateSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { openDialog } from "@/bridge";
import { cn } from "@/ui/cn";
import { ResizableHandle } from "@/ui/ResizableHandle";
import { SPLIT_VIEWS, useSplitLayout } from "@/ui/splitLayout";
import { TemplateControls, type TemplateTarget } from "./TemplateControls";
import { applyPresetToDraft, cloneTemplate, resetTemplateDraft, sameValue, setDraftField, templateEditorChanges } from "./templateDraft";
import { TemplatePreview } from "./TemplatePreview";

const PREVIEW_WIDTH: Record<TemplateTarget, number> = { slide: 720, document: 460 };
const LOGO_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "svg", "webp"];

/**
 * Stores the template and keeps the settings in memory as they were when the
 * write fails, so what the app uses never differs from the file unnoticed.
 */
async function saveTemplate(draft: TemplateSettings): Promise<void> {
  const before = useSettingsStore.getState().settings.template;
  try {
    await useSettingsStore.getState().updateTemplate(draft);
  } catch (error) {
    const { settings } = useSettingsStore.getState();
    if (settings.template === draft || sameValue(settings.template, draft)) {
      useSettingsStore.setState({ settings: { ...settings, template: before } });
    }
    throw error;
  }
}

export function TemplateEditor() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const saved = useSettingsStore((s) => s.settings.template);
  const closeTemplateEditor = useAppStore((s) => s.closeTemplateEditor);
  const [draft, setDraft] = useState(() => cloneTemplate(saved));
  const [target, setTarget] = useState<TemplateTarget>("slide");
  const [error, setError] = useState<string | null>(null);
  const layout = useSplitLayout(SPLIT_VIEWS.templateEditor);
  const changed = !sameValue(draft, saved);

  useEffect(() => templateEditorChanges.set(changed), [changed]);
  useEffect(() => () => templateEditorChanges.set(false), []);

  const pickLogo = async () => {
    try {
      const path = await openDialog({ multiple: false, filters: [{ name: "Image", extensions: LOGO_EXTENSIONS }] });
      if (typeof path === "string") setDraft((current) => setDraftField(current, "logoPath", path));
    } catch (failure) {
      console.warn("[templates] logo dialog failed:", failure);
    }
  };

  const reset = async () => {
    const ok = await confirm(t("templateEditor.resetConfirm"), {
      title: t("templateEditor.reset"),
      kind: "warning",
      okLabel: t("templateEditor.reset"),
      cancelLabel: t("common.cancel"),
    });
    if (ok) setDraft(resetTemplateDraft(saved));
  };

  const save = async () => {
    try {
      await saveTemplate(draft);
      closeTemplateEditor();
    } catch {
      setError(t("templateEditor.saveFailed"));
    }
  };

  const close = async () => {
    if (changed) {
      const discard = await confirm(t("templateEditor.unsavedConfirm"), {
        title: t("templateEditor.title"),
        kind: "warning",
        okLabel: t("templateEditor.discard"),
        cancelLabel: t("common.cancel"),
      });
      if (!discard) return;
    }
    closeTemplateEditor();
  };

  const targetButton = (value: TemplateTarget, Icon: typeof FileText) => (
    <button
      type="button"
      data-testid={`target-${value}`}
      aria-pressed={target === value}
      onClick={() => setTarget(value)}
      className={cn(
        "flex items-center gap-1.5 px-3 py-1.5 text-[13px] first:rounded-l-lg last:rounded-r-lg",
        target === value ? "bg-primary text-primary-foreground" : "bg-white text-zinc-600 hover:bg-zinc-50",
      )}
    >
      <Icon className="size-4" />
      {t(`templateEditor.target.${value}`)}
    </button>
  );

  return (
    <div data-testid="template-editor" data-changed={changed} className="fixed inset-0 z-40 flex flex-col bg-white">
      <header className="flex h-14 shrink-0 items-center gap-3 border-b border-zinc-200 px-6">
        <h1 className="flex-1 text-lg font-semibold text-zinc-900">{t("templateEditor.title")}</h1>
        <div className="flex overflow-hidden rounded-lg border border-zinc-200">
          {targetButton("slide", Presentation)}
          {targetButton("document", FileText)}
        </div>
        <button
          type="button"
          data-testid="editor-reset"
          onClick={() => void reset()}
          className="rounded-lg border border-zinc-200 px-3 py-1.5 text-[13px] hover:bg-zinc-50"
        >
          {t("templateEditor.reset")}
        </button>
        <button
          type="button"
          data-testid="editor-save"
          onClick={() => void save()}
          className="rounded-lg bg-primary px-3 py-1.5 text-[13px] text-primary-foreground hover:bg-primary/90"
        >
          {t("templateEditor.save")}
        </button>
        <div className="h-6 w-px bg-zinc-200" />
        <button
          type="button"
          data-testid="editor-close"
          aria-label={t("common.close")}
          onClick={() => void close()}
          className="rounded-lg p-1.5 text-zinc-500 hover:bg-zinc-100"
        >
          <X className="size-5" />
        </button>
      </header>
      {error && (
        <div role="alert" className="bg-destructive/10 px-6 py-2 text-xs text-destructive">
          {error}
        </div>
      )}
      <Group
        id={SPLIT_VIEWS.templateEditor.id}
        orientation="horizontal"
        defaultLayout={layout.defaultLayout}
        onLayoutChanged={layout.onLayoutChanged}
        className="min-h-0 flex-1"
      >
        <Panel id="controls" defaultSize="400px" minSize="280px" maxSize="60%">
          <div data-testid="template-controls-panel" className="h-full border-r border-zinc-200">
            <TemplateControls
              draft={draft}
              target={target}
              onChange={setDraft}
              onPickLogo={() => void pickLogo()}
              onApplyPreset={(name: LayoutPresetName) => setDraft((current) => applyPresetToDraft(current, name))}
            />
          </div>
        </Panel>
        <ResizableHandle />
        <Panel id="preview" minSize="360px">
          <div data-testid="template-preview-panel" className="flex h-full flex-col items-center overflow-auto bg-muted/50 p-6">
            <TemplatePreview draft={draft} target={target} widthPx={PREVIEW_WIDTH[target]} onLogoError={() => setError(t("templateEditor.logoLoadFailed"))} />
            <p className="mt-2 text-xs text-muted-foreground">{t("templateEditor.sampleNotice")}</p>
          </div>
        </Panel>
      </Group>
    </div>
  );
}
