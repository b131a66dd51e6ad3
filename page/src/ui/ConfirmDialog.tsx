import { TriangleAlert } from "lucide-react";
import { createContext, type ReactNode, useCallback, useContext, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "./Dialog";

export interface ConfirmOptions {
  title?: string;
  /** Every caller passes "warning"; the dialog looks the same for every kind. */
  kind?: string;
  okLabel?: string;
  cancelLabel?: string;
}

export type ConfirmFunction = (message: string, options?: ConfirmOptions) => Promise<boolean>;

const ConfirmContext = createContext<ConfirmFunction | null>(null);

export function useConfirm(): ConfirmFunction {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("useConfirm は ConfirmDialogProvider 配下でのみ使用できます");
  return confirm;
}

interface PendingRequest {
  message: string;
  options: ConfirmOptions;
}

/** Owns the page's one yes-or-no dialog; a newer question answers the open one with false. */
export function ConfirmDialogProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  // Outlives the answer, so the question stays on screen while the dialog plays its closing animation.
  const [shown, setShown] = useState<PendingRequest | null>(null);
  const pendingAnswer = useRef<((answer: boolean) => void) | null>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);

  const confirm = useCallback<ConfirmFunction>((message, options = {}) => {
    pendingAnswer.current?.(false);
    return new Promise<boolean>((resolve) => {
      pendingAnswer.current = resolve;
      setShown({ message, options });
      setOpen(true);
    });
  }, []);

  const answer = (value: boolean) => {
    pendingAnswer.current?.(value);
    pendingAnswer.current = null;
    setOpen(false);
  };

  const title = shown?.options.title;

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      <Dialog open={open} onOpenChange={(next) => !next && answer(false)}>
        <DialogContent
          data-testid="confirm-dialog"
          // The confirming answer is the one that throws work away (close without saving, delete, reset):
          // Enter on a question just asked keeps it.
          initialFocus={cancelButton}
          showCloseButton={false}
          align="center"
          className="max-w-sm gap-0 rounded-2xl border border-zinc-200 p-0"
        >
          <div className="flex flex-col items-center gap-4 p-6">
            <div className="flex size-14 items-center justify-center rounded-full bg-amber-50">
              <TriangleAlert className="size-6 text-amber-500" />
            </div>
            {title ? (
              <DialogTitle className="text-lg font-semibold text-zinc-900">{title}</DialogTitle>
            ) : (
              <DialogTitle className="sr-only">{t("confirm.title")}</DialogTitle>
            )}
            <DialogDescription className="text-center text-sm leading-relaxed whitespace-pre-line text-zinc-600">
              {shown?.message}
            </DialogDescription>
          </div>
          <div className="h-px bg-zinc-200" />
          <div className="flex justify-center gap-3 px-6 py-4">
            <button
              ref={cancelButton}
              type="button"
              data-testid="confirm-cancel-button"
              onClick={() => answer(false)}
              className="rounded-lg border border-zinc-200 px-4 py-2 text-sm text-zinc-600 hover:bg-zinc-50"
            >
              {shown?.options.cancelLabel ?? t("common.cancel")}
            </button>
            <button
              type="button"
              data-testid="confirm-ok-button"
              onClick={() => answer(true)}
              className="rounded-lg bg-teal-500 px-4 py-2 text-sm font-semibold text-white hover:bg-teal-600"
            >
              {shown?.options.okLabel ?? t("common.ok")}
            </button>
          </div>
        </DialogContent>
      </Dialog>
    </ConfirmContext.Provider>
  );
}
