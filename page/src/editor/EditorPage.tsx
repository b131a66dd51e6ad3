import { CircleAlert, Check, Download, Eye, Plus, Redo2, Save, Undo2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Group, Panel } from "react-resizable-panels";
import { useAppStore } from "@/state/appStore";
import { useConfirm } from "@/ui/ConfirmDialog";
import { errorText } from "@/services/errorText";
import { SettingsDialog } from "@/settings/SettingsDialog";
import { ExportDialog } from "@/output/ExportDialog";
import { PreviewDialog } from "@/output/PreviewDialog";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { ResizableHandle } from "@/ui/ResizableHandle";
import { SPLIT_VIEWS, useSplitLayout } from "@/ui/splitLayout";
import { AddChapterCommand, commandHistory } from "@/manual/commandHistory";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { useEditorShortcuts } from "./editorShortcuts";
import { discardAutosave, startAutosaveTimer, stopAutosaveTimer } from "@/projects/autosave";
import { closeManual } from "@/projects/openManual";
import { saveCurrentProject } from "@/projects/projectFlows";
import { useSaveMessage } from "./saveMessage";
import { ChapterList } from "./ChapterList";
import { StepDetailPanel } from "./StepDetailPanel";
import { TitleHeading } from "./TitleHeading";
import { ListScrollRoot } from "./viewWatch";
import { useUndoRedo } from "./useUndoRedo";

/** The open manual: header with title and actions, chapters on the left, the selected step on the right. */
export function EditorPage() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const layout = useSplitLayout(SPLIT_VIEWS.editorMain);
  const [exportOpen, setExportOpen] = useState(false);
  const [previewOpen, setPreviewOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  const saveMessage = useSaveMessage();
  const chapterPanel = useRef<HTMLDivElement>(null);

  useEffect(() => {
    startAutosaveTimer();
    return () => stopAutosaveTimer();
  }, []);

  const save = async () => {
    if (savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    saveMessage.clear();
    try {
      await saveCurrentProject();
      try {
        await discardAutosave();
      } catch (error) {
        console.warn("[editor] failed to delete autosave after save:", error);
      }
      saveMessage.showSuccess(t("editor.saved"));
    } catch (error) {
      saveMessage.showError(t("editor.saveError", { message: errorText(error) }));
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };

  const close = async () => {
    if (hasUnsavedWork(useEditorStore.getState())) {
      const discard = await confirm(t("confirm.unsavedChanges"), {
        title: t("confirm.title"),
        kind: "warning",
        okLabel: t("confirm.discardAndGoBack"),
        cancelLabel: t("common.cancel"),
      });
      if (!discard) return;
    }
    closeManual();
    const app = useAppStore.getState();
    app.resetAnalysisState();
    app.setCurrentPage("main");
  };

  useEditorShortcuts({ save: () => void save(), settings: () => setSettingsOpen(true) });

  return (
    <div data-testid="editor-page" className="flex h-screen flex-col bg-background">
      <header className="flex h-14 shrink-0 items-center gap-3 border-b px-6">
        <TitleHeading />
        <div className="flex-1" />
        <HistoryButtons />
        <Divider />
        <Button variant="outline" data-testid="preview-button" onClick={() => setPreviewOpen(true)}>
          <Eye />
          {t("editor.preview")}
        </Button>
        <Divider />
        <Button data-testid="export-button" onClick={() => setExportOpen(true)}>
          <Download />
          {t("editor.export")}
        </Button>
        <Button variant="outline" data-testid="save-button" title={t("editor.saveTooltip")} className={HEADER_DISABLED} disabled={saving} onClick={() => void save()}>
          <Save />
          {t("common.save")}
        </Button>
        <Divider />
        <Button variant="ghost" size="icon" data-testid="editor-close-button" aria-label={t("common.close")} onClick={() => void close()}>
          <X />
        </Button>
      </header>

      <Group
        id={SPLIT_VIEWS.editorMain.id}
        orientation="horizontal"
        defaultLayout={layout.defaultLayout}
        onLayoutChanged={layout.onLayoutChanged}
        className="min-h-0 flex-1"
      >
        <Panel id="chapters" defaultSize="440px" minSize="280px" maxSize="60%">
          <div ref={chapterPanel} data-testid="chapter-panel" className="flex h-full flex-col gap-3 overflow-y-auto p-4">
            <ListScrollRoot.Provider value={chapterPanel}>
              <ChapterList />
            </ListScrollRoot.Provider>
            <button
              type="button"
              data-testid="add-chapter-button"
              className="flex w-full items-center justify-center gap-1.5 rounded-lg border border-dashed py-2 text-sm text-muted-foreground hover:bg-muted/50"
              onClick={() => commandHistory.execute(new AddChapterCommand())}
            >
              <Plus className="size-4" />
              {t("editor.addChapter")}
            </button>
          </div>
        </Panel>
        <ResizableHandle orientation="horizontal" />
        <Panel id="detail" minSize="360px">
          <div data-testid="detail-panel" className="h-full">
            <StepDetailPanel />
          </div>
        </Panel>
      </Group>

      <ExportDialog open={exportOpen} onOpenChange={setExportOpen} />
      <PreviewDialog open={previewOpen} onOpenChange={setPreviewOpen} />
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
      {saveMessage.message && (
        <div
          data-testid="save-toast"
          role={saveMessage.message.failed ? "alert" : "status"}
          className={cn(
            "fixed bottom-6 left-1/2 z-[100] flex -translate-x-1/2 items-center gap-2 rounded-lg px-4 py-2.5 text-sm shadow-lg",
            saveMessage.message.failed ? "bg-destructive text-white" : "bg-foreground text-background",
          )}
        >
          {saveMessage.message.failed ? <CircleAlert className="size-4" /> : <Check className="size-4" />}
          {saveMessage.message.text}
        </div>
      )}
    </div>
  );
}

// The header fades a button it cannot use now further than the shared 50 %, so an idle undo reads as off.
const HEADER_DISABLED = "disabled:opacity-40";

/** Undo and redo; they follow the history on their own, so the rest of the page does not redraw with it. */
function HistoryButtons() {
  const { t } = useTranslation();
  const { canUndo, canRedo, undo, redo } = useUndoRedo();
  return (
    <>
      <Button variant="ghost" size="icon" data-testid="undo-button" title={t("editor.undoTooltip")} aria-label={t("editor.undoTooltip")} className={HEADER_DISABLED} disabled={!canUndo} onClick={undo}>
        <Undo2 />
      </Button>
      <Button variant="ghost" size="icon" data-testid="redo-button" title={t("editor.redoTooltip")} aria-label={t("editor.redoTooltip")} className={HEADER_DISABLED} disabled={!canRedo} onClick={redo}>
        <Redo2 />
      </Button>
    </>
  );
}

function Divider() {
  return <div className="h-6 w-px bg-border" />;
}
