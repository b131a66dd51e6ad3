import { RotateCcw, Timer } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/ui/Dialog";
import { type AutosaveDocument, discardAutosave } from "./autosave";

export interface RecoveryDialogProps {
  open: boolean;
  autosaveData: AutosaveDocument;
  onClose: () => void;
}

function savedAt(document: AutosaveDocument, language: string): string {
  const stamp = document.project_data?.metadata?.processed_at;
  const date = stamp ? new Date(stamp) : null;
  return date && !Number.isNaN(date.getTime()) ? date.toLocaleString(language) : "";
}

/**
 * Offers the autosave of an earlier run. Restoring needs the editor's manual
 * model, which comes with the project library; until then only discarding is
 * offered, and the file stays for a later start unless the user discards it.
 */
export function RecoveryDialog({ open, autosaveData, onClose }: RecoveryDialogProps) {
  const { t, i18n } = useTranslation();

  const discard = async () => {
    await discardAutosave().catch((error: unknown) => console.warn("[recovery] failed to delete autosave:", error));
    onClose();
  };

  return (
    // Only the buttons close it: Escape and a press outside are ignored.
    <Dialog open={open} onOpenChange={() => {}}>
      <DialogContent
        data-testid="recovery-dialog"
        showCloseButton={false}
        align="center"
        className="max-w-[420px] gap-0 rounded-2xl border p-0"
      >
        <DialogTitle className="px-6 py-4 text-lg font-semibold">{t("recovery.title")}</DialogTitle>
        <div className="h-px bg-zinc-200" />
        <div className="flex flex-col items-center gap-4 p-6">
          <div className="flex size-14 items-center justify-center rounded-full bg-teal-50">
            <RotateCcw className="size-6 text-teal-600" />
          </div>
          <DialogDescription className="text-center text-sm text-zinc-700">{t("recovery.message")}</DialogDescription>
          <div className="flex items-center gap-2 rounded-lg bg-zinc-50 px-3 py-2 text-xs text-zinc-500">
            <Timer className="size-4" />
            {t("recovery.lastSaved", { time: savedAt(autosaveData, i18n.language) })}
          </div>
        </div>
        <div className="h-px bg-zinc-200" />
        <div className="flex justify-center gap-3 px-6 py-4">
          <button
            type="button"
            data-testid="recovery-discard-button"
            onClick={() => void discard()}
            className="rounded-lg border border-zinc-200 px-4 py-2 text-sm text-zinc-600 hover:bg-zinc-50"
          >
            {t("recovery.discard")}
          </button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
