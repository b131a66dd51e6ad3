import { Check, Download, FileText, Loader2, Palette, Presentation } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { errorText } from "@/services/errorText";
import { useSettingsStore } from "@/settings/settingsStore";
import { useEditorStore } from "@/manual/editorStore";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent, DialogDescription } from "@/ui/Dialog";
import { DialogHeader } from "@/ui/DialogHeader";
import { type DocumentFormat, OUTPUT_FORMATS } from "./formats";
import { prepareDocument } from "./generateDocument";
import { runExport, type ExportProgress } from "./runExport";
import { prepareExportPictures } from "./stepImages";

type Status = "idle" | "generating" | "completed" | "error";

export interface ExportDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

/** A selected format is removed unless it is the last one; a new one joins at the end. */
export function toggleFormat(selection: readonly DocumentFormat[], format: DocumentFormat): DocumentFormat[] {
  if (!selection.includes(format)) return [...selection, format];
  return selection.length > 1 ? selection.filter((f) => f !== format) : [...selection];
}

export function ExportDialog({ open, onOpenChange }: ExportDialogProps) {
  const { t } = useTranslation();
  const openTemplateEditor = useAppStore((s) => s.openTemplateEditor);
  const [status, setStatus] = useState<Status>("idle");
  const [message, setMessage] = useState("");
  const [selection, setSelection] = useState<DocumentFormat[]>(["pdf"]);
  const [progress, setProgress] = useState<ExportProgress | null>(null);
  const running = useRef<AbortController | null>(null);
  const preparing = useRef<AbortController | null>(null);
  const generating = status === "generating";

  // While the user chooses formats, the drawn pictures are drawn ahead; the
  // export finds them ready. Closing, or the export itself, stops it.
  useEffect(() => {
    if (!open) return;
    const prepare = new AbortController();
    preparing.current = prepare;
    const { chapters } = useEditorStore.getState();
    void prepareExportPictures(useAppStore.getState().sessionId, chapters, prepare.signal).catch((error: unknown) =>
      console.warn("[output] pictures not drawn ahead:", error),
    );
    return () => prepare.abort();
  }, [open]);

  // What the chosen formats' composers need loads while the user is still choosing.
  useEffect(() => {
    if (!open) return;
    const language = useSettingsStore.getState().settings.preferences.outputLanguage;
    for (const format of selection) prepareDocument(format, language);
  }, [open, selection]);

  // Closing while generating cancels: the composing stops and no file is written.
  const close = () => {
    running.current?.abort();
    running.current = null;
    setProgress(null);
    setStatus("idle");
    setMessage("");
    setSelection(["pdf"]);
    onOpenChange(false);
  };

  const startExport = async () => {
    if (generating || selection.length === 0) return;
    preparing.current?.abort();
    const run = new AbortController();
    running.current = run;
    setStatus("generating");
    setMessage("");
    setProgress(null);
    const { title, chapters } = useEditorStore.getState();
    const { settings } = useSettingsStore.getState();
    try {
      const outcome = await runExport(
        {
          formats: selection,
          title,
          chapters,
          sessionId: useAppStore.getState().sessionId,
          templateSettings: settings.template,
          outputLanguage: settings.preferences.outputLanguage,
        },
        {
          formatFailed: (label) => t("export.formatFailed", { label }),
          partialSuccess: (succeeded) => t("export.partialSuccess", { succeeded }),
          imagesMissing: (steps) => t("export.imagesMissing", { steps }),
          logoLeftOut: () => t("export.logoLeftOut"),
        },
        (next) => !run.signal.aborted && setProgress(next),
        run.signal,
      );
      if (run.signal.aborted) return;
      setStatus(outcome.status);
      setMessage(outcome.message);
    } catch (error) {
      if (run.signal.aborted) return;
      setStatus("error");
      setMessage(errorText(error) || t("export.generationFailed"));
    } finally {
      if (running.current === run) running.current = null;
      if (!run.signal.aborted) setProgress(null);
    }
  };

  const progressText =
    progress?.phase === "images" ? ` ${progress.done}/${progress.total}` : progress?.phase === "format" ? ` ${progress.label}` : "";

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent
        data-testid="export-dialog"
        data-status={status}
        showCloseButton={false}
        align="center"
        className="max-w-[400px] gap-0 p-0 sm:max-w-[400px]"
      >
        <DialogHeader title={t("export.title")} onClose={close} closeTestId="export-close-button" />
        <div className="flex flex-col gap-3 p-6">
          <DialogDescription className="text-sm text-zinc-500">{t("export.description")}</DialogDescription>
          {OUTPUT_FORMATS.map((row) => {
            const selected = selection.includes(row.format);
            const Icon = row.format === "pptx" ? Presentation : FileText;
            return (
              <button
                key={row.format}
                type="button"
                data-testid={`export-format-${row.format}`}
                aria-pressed={selected}
                disabled={generating}
                onClick={() => setSelection((current) => toggleFormat(current, row.format))}
                className={cn(
                  "flex items-center gap-3 rounded-lg border p-3.5 text-left text-sm transition-colors disabled:opacity-60",
                  selected ? "border-teal-500 bg-teal-50" : "border-zinc-200 hover:bg-zinc-50",
                )}
              >
                <span
                  className={cn(
                    "flex size-5 items-center justify-center rounded border",
                    selected ? "border-teal-500 bg-teal-500 text-white" : "border-zinc-300",
                  )}
                >
                  {selected && <Check className="size-3.5" />}
                </span>
                <Icon className={cn("size-5", selected ? "text-teal-600" : "text-zinc-500")} />
                <span className={selected ? "font-semibold" : "font-medium"}>{row.label}</span>
              </button>
            );
          })}
          <button
            type="button"
            data-testid="export-open-template-editor"
            onClick={() => {
              onOpenChange(false);
              openTemplateEditor();
            }}
            className="flex items-center gap-1.5 self-start text-xs text-teal-700 hover:underline"
          >
            <Palette className="size-3.5" />
            {t("templateEditor.open")}
          </button>
        </div>
        <div className="flex justify-end gap-3 border-t border-zinc-200 px-6 py-4">
          <Button variant="outline" data-testid="export-cancel-button" onClick={close}>
            {t("common.cancel")}
          </Button>
          <Button
            data-testid="export-generate-button"
            disabled={generating || selection.length === 0}
            onClick={() => void startExport()}
            className="bg-teal-600 text-white hover:bg-teal-700"
          >
            {generating ? <Loader2 className="animate-spin" /> : <Download />}
            {generating ? `${t("export.generating")}${progressText}` : t("export.generate")}
          </Button>
        </div>
        {status === "error" && message && (
          <div
            data-testid="export-error"
            role="alert"
            className="border-t border-red-200 bg-red-50 px-6 py-3 text-xs whitespace-pre-line text-red-600"
          >
            {message}
          </div>
        )}
      </DialogContent>
    </Dialog>
  );
}
