import type { CloseRequestedEvent } from "@/bridge";
import type { PageName } from "@/state/appStore";
import type { ConfirmFunction } from "@/ui/ConfirmDialog";

/** Kept across renewals of the handler, so one approval or one open question covers them all. */
export interface CloseGuardFlags {
  closeApproved: boolean;
  confirmationShowing: boolean;
  /** A running analysis is being cancelled before the window goes. */
  analysisStopping?: boolean;
}

export interface CloseGuardDeps {
  flags: CloseGuardFlags;
  /**
   * Read when a request arrives, not when the handler is made. Unsaved work is
   * an unwritten edit or a manual no project holds yet (a fresh analysis).
   */
  readEditorState: () => { currentPage: PageName; hasUnsavedWork: boolean };
  /** Whether the template editor holds a changed, unsaved template. */
  readTemplateChanged?: () => boolean;
  /** Whether an analysis is running, and a way to cancel it and wait (bounded) for its refund. */
  readAnalysisRunning?: () => boolean;
  stopAnalysis?: () => Promise<void>;
  confirm: ConfirmFunction;
  t: (key: string) => string;
  closeWindow: () => Promise<void>;
  destroyWindow: () => Promise<void>;
}

/**
 * The handler of the window's close request: it holds the window open only
 * over unsaved changes of the editor page or the template editor, and asks
 * once at a time; a running analysis holds it just long enough to be
 * cancelled and refunded, so the makers' end does not keep a paid session open.
 */
export function makeCloseGuard({
  flags,
  readEditorState,
  readTemplateChanged = () => false,
  readAnalysisRunning = () => false,
  stopAnalysis = async () => {},
  confirm,
  t,
  closeWindow,
  destroyWindow,
}: CloseGuardDeps) {
  // Closing raises the close request once more; the approval lets that one through.
  async function closeApproved() {
    flags.closeApproved = true;
    try {
      await closeWindow();
    } catch (error) {
      console.warn("[app] close() failed, falling back to destroy():", error);
      await destroyWindow();
    }
  }

  return async function onCloseRequested(event: CloseRequestedEvent): Promise<void> {
    if (flags.closeApproved) return;
    if (flags.confirmationShowing || flags.analysisStopping) {
      event.preventDefault();
      return;
    }
    if (readAnalysisRunning()) {
      event.preventDefault();
      flags.analysisStopping = true;
      try {
        await stopAnalysis();
      } catch (error) {
        console.warn("[app] the analysis could not be cancelled before closing:", error);
      } finally {
        flags.analysisStopping = false;
      }
      await closeApproved();
      return;
    }
    const { currentPage, hasUnsavedWork } = readEditorState();
    const manualUnsaved = currentPage === "editor" && hasUnsavedWork;
    const templateUnsaved = readTemplateChanged();
    if (!manualUnsaved && !templateUnsaved) return;

    event.preventDefault();
    flags.confirmationShowing = true;
    try {
      let leave: boolean;
      try {
        // The manual's question covers both; a changed template alone gets its own.
        leave = manualUnsaved
          ? await confirm(t("confirm.unsavedChanges"), {
              title: t("confirm.title"),
              kind: "warning",
              okLabel: t("confirm.closeWithoutSaving"),
              cancelLabel: t("common.cancel"),
            })
          : await confirm(t("templateEditor.unsavedConfirm"), {
              title: t("templateEditor.title"),
              kind: "warning",
              okLabel: t("templateEditor.discard"),
              cancelLabel: t("common.cancel"),
            });
      } catch (error) {
        console.error("[app] confirm dialog failed, forcing close:", error);
        leave = true;
      }
      if (leave) await closeApproved();
    } finally {
      flags.confirmationShowing = false;
    }
  };
}
