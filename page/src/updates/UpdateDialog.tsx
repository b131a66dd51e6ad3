import { Download, RefreshCw, TriangleAlert } from "lucide-react";
import { type ReactNode, useState } from "react";
import { useTranslation } from "react-i18next";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent } from "@/ui/Dialog";
import { DialogHeader } from "@/ui/DialogHeader";
import { useAppStore } from "@/state/appStore";
import { useConfirm } from "@/ui/ConfirmDialog";
import { downloadPercent, installUpdate, isBusyState, type UpdateState, useUpdaterStore } from "./updateFlow";

type ShownState = Extract<UpdateState, { kind: "available" | "downloading" | "installing" | "error" }>;

function isShown(state: UpdateState): state is ShownState {
  return (
    state.kind === "available" || state.kind === "downloading" || state.kind === "installing" || state.kind === "error"
  );
}

function Badge({ tone, children }: { tone: "teal" | "red"; children: ReactNode }) {
  return (
    <div
      className={cn(
        "flex size-14 shrink-0 items-center justify-center rounded-full [&_svg]:size-6",
        tone === "teal" ? "bg-teal-50 text-teal-500" : "bg-red-50 text-red-500",
      )}
    >
      {children}
    </div>
  );
}

function ProgressBar({ percent }: { percent: number | null }) {
  return (
    <div className="flex w-full flex-col items-center gap-2">
      <div data-testid="update-progress-bar" className="h-2 w-full overflow-hidden rounded-full bg-zinc-100">
        <div
          data-testid="update-progress-fill"
          className="h-full rounded-full bg-teal-500 transition-[width]"
          // While the size is unknown a fixed share shows that something is arriving.
          style={{ width: `${percent ?? 30}%` }}
        />
      </div>
      {percent !== null && (
        <span data-testid="update-progress-percent" className="text-xs text-zinc-500">
          {percent}%
        </span>
      )}
    </div>
  );
}

function DialogBody({ state }: { state: ShownState }) {
  const { t } = useTranslation();
  switch (state.kind) {
    case "available":
      return (
        <>
          <Badge tone="teal">
            <Download />
          </Badge>
          <p className="text-sm text-zinc-700">{t("update.dialog.available", { version: state.update.version })}</p>
          {typeof state.update.body === "string" && state.update.body !== "" && (
            <div
              data-testid="update-notes"
              className="max-h-32 w-full overflow-y-auto rounded-lg bg-zinc-50 p-3 text-left text-[13px] whitespace-pre-wrap text-zinc-600"
            >
              {state.update.body}
            </div>
          )}
        </>
      );
    case "downloading":
      return (
        <>
          <Badge tone="teal">
            <RefreshCw className="animate-spin" />
          </Badge>
          <p className="text-sm text-zinc-700">{t("update.dialog.downloading")}</p>
          <ProgressBar percent={downloadPercent(state.downloaded, state.total)} />
        </>
      );
    case "installing":
      return (
        <>
          <Badge tone="teal">
            <RefreshCw className="animate-spin" />
          </Badge>
          <p className="text-sm text-zinc-700">{t("update.dialog.installing")}</p>
        </>
      );
    case "error":
      return (
        <>
          <Badge tone="red">
            <TriangleAlert />
          </Badge>
          <p data-testid="update-error-message" className="text-sm text-zinc-700">
            {t(`update.error.${state.error.kind}`)}
          </p>
        </>
      );
  }
}

/** The update offer, the download's progress and a failed update; it follows the updater store. */
/**
 * `templateChanged` tells whether the template editor holds unsaved changes:
 * the editor lives a floor above, so the app hands its question down.
 */
export function UpdateDialog({ templateChanged = () => false }: { templateChanged?: () => boolean }) {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const state = useUpdaterStore((store) => store.state);
  const open = isShown(state);
  // Outlives the state, so the content stays on screen while the dialog plays its closing animation.
  const [shown, setShown] = useState<ShownState | null>(open ? state : null);
  if (open && shown !== state) setShown(state);
  const content = open ? state : shown;

  const onOpenChange = (next: boolean) => {
    if (next) return;
    // A running download cannot be called off; the dialog stays until it ends.
    if (isBusyState(useUpdaterStore.getState().state)) return;
    useUpdaterStore.getState().reset();
  };

  const install = async () => {
    const offer = useUpdaterStore.getState().state;
    if (offer.kind !== "available") return;
    const unsavedEdits = useAppStore.getState().currentPage === "editor" && hasUnsavedWork(useEditorStore.getState());
    if (unsavedEdits || templateChanged()) {
      const goOn = await confirm(t("update.confirmDiscard.message"), {
        title: t("update.confirmDiscard.title"),
        kind: "warning",
        okLabel: t("update.confirmDiscard.continueAnyway"),
        cancelLabel: t("common.cancel"),
      });
      if (!goOn) return;
    }
    try {
      await installUpdate(offer.update);
    } catch {
      // The store already shows the failure.
    }
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        data-testid="update-dialog"
        showCloseButton={false}
        align="center"
        className="max-w-[420px] gap-0 rounded-[18px] border border-zinc-200 p-0"
      >
        <DialogHeader title={t("update.dialog.title")} titleClassName="leading-none text-zinc-900" />
        <div className="flex flex-col items-center gap-4 p-6 text-center">{content && <DialogBody state={content} />}</div>
        {(content?.kind === "available" || content?.kind === "error") && (
          <>
            <div className="h-px bg-zinc-200" />
            <div className="flex justify-center gap-3 px-6 py-4">
              {content.kind === "available" ? (
                <>
                  <Button
                    variant="outline"
                    data-testid="update-later-button"
                    onClick={() => useUpdaterStore.getState().reset()}
                  >
                    {t("update.dialog.later")}
                  </Button>
                  <Button
                    data-testid="update-install-button"
                    className="bg-teal-500 text-white hover:bg-teal-600"
                    onClick={() => void install()}
                  >
                    <Download />
                    {t("update.dialog.install")}
                  </Button>
                </>
              ) : (
                <Button
                  variant="outline"
                  data-testid="update-error-close-button"
                  onClick={() => useUpdaterStore.getState().reset()}
                >
                  {t("update.dialog.close")}
                </Button>
              )}
            </div>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
