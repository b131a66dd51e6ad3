import { RotateCcw, Timer } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import { Dialog, DialogContent, DialogDescription } from "@/ui/Dialog";
import { DialogHeader } from "@/ui/DialogHeader";
import { type AutosaveOffer, discardAutosave } from "./autosave";
import { formatListDateTime } from "./formatListDateTime";
import { projectFailureText } from "./projectFailureText";
import { restoreAutosave } from "./restoreAutosave";

export interface RecoveryDialogProps {
  open: boolean;
  autosaveData: AutosaveOffer;
  onClose: () => void;
}

/**
 * Offers the autosave of an earlier run back: restore it into the editor, or
 * discard it. The file is read whole only on restoring; one that cannot be
 * restored says why and leaves discarding.
 */
export function RecoveryDialog({ open, autosaveData, onClose }: RecoveryDialogProps) {
  const { t, i18n } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const restoreButton = useRef<HTMLButtonElement>(null);
  const { savedAt } = autosaveData;

  const restore = async () => {
    setBusy(true);
    setError(null);
    try {
      await restoreAutosave();
      onClose();
    } catch (failure) {
      setError(projectFailureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const discard = async () => {
    setBusy(true);
    await discardAutosave().catch((failure: unknown) => console.warn("[recovery] failed to delete autosave:", failure));
    setBusy(false);
    onClose();
  };

  return (
    // Only the buttons close it: Escape and a press outside are ignored.
    <Dialog open={open} onOpenChange={() => {}}>
      <DialogContent
        data-testid="recovery-dialog"
        // Enter right after a start takes the offer: discarding throws the work away, so it needs its own press.
        initialFocus={restoreButton}
        showCloseButton={false}
        align="center"
        className="max-w-[420px] gap-0 rounded-2xl border p-0"
      >
        <DialogHeader title={t("recovery.title")} />
        <div className="flex flex-col items-center gap-4 p-6">
          <div className="flex size-14 items-center justify-center rounded-full bg-teal-50">
            <RotateCcw className="size-6 text-teal-600" />
          </div>
          <DialogDescription className="text-center text-sm text-zinc-700">{t("recovery.message")}</DialogDescription>
          <div className="flex items-center gap-2 rounded-lg bg-zinc-50 px-3 py-2 text-xs text-zinc-500">
            <Timer className="size-4" />
            {t("recovery.lastSaved", { time: savedAt ? formatListDateTime(savedAt, i18n.language) : "" })}
          </div>
          {error !== null && (
            <p data-testid="recovery-error" className="text-center text-sm text-destructive">
              {t("common.error")}: {error}
            </p>
          )}
        </div>
        <div className="h-px bg-zinc-200" />
        <div className="flex justify-center gap-3 px-6 py-4">
          <Button variant="outline" data-testid="recovery-discard-button" disabled={busy} onClick={() => void discard()}>
            {t("recovery.discard")}
          </Button>
          <Button
            ref={restoreButton}
            data-testid="recovery-restore-button"
            disabled={busy || error !== null}
            onClick={() => void restore()}
            className="bg-teal-600 text-white hover:bg-teal-700"
          >
            <RotateCcw className="size-4" aria-hidden />
            {t("recovery.restore")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
