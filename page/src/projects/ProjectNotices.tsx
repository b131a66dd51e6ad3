import { CircleAlert, ImageOff, X } from "lucide-react";
import { type ReactNode, useEffect } from "react";
import { useTranslation } from "react-i18next";
import { answerCutsText } from "./answerCutsText";
import type { StepWithoutImage } from "./leftOutImages";
import { useProjectNotices } from "./projectNotices";

export function Notice({ testId, icon, children, onDismiss }: { testId: string; icon: ReactNode; children: ReactNode; onDismiss?: () => void }) {
  const { t } = useTranslation();
  return (
    <div
      data-testid={testId}
      role="status"
      className="flex max-w-[420px] items-start gap-2 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-900 shadow-sm"
    >
      <span className="mt-0.5 shrink-0">{icon}</span>
      <span className="min-w-0 flex-1 break-words">{children}</span>
      {onDismiss && (
        <button type="button" aria-label={t("common.close")} onClick={onDismiss} className="shrink-0 rounded p-0.5 hover:bg-amber-100">
          <X className="size-3.5" />
        </button>
      )}
    </div>
  );
}

/**
 * The project flows' quiet notices over the editor's bottom-left corner. A
 * failed autosave stays until a pass succeeds; the others until dismissed or
 * until another manual is opened.
 */
export function ProjectNotices() {
  const { t } = useTranslation();
  const autosaveError = useProjectNotices((s) => s.autosaveError);
  const stepsWithoutImage = useProjectNotices((s) => s.stepsWithoutImage);
  const stepsOpenedWithoutImage = useProjectNotices((s) => s.stepsOpenedWithoutImage);
  const stepsOpenedWithoutCandidates = useProjectNotices((s) => s.stepsOpenedWithoutCandidates);
  const restoredWithoutImages = useProjectNotices((s) => s.restoredWithoutImages);
  const leftOutOnOpen = useProjectNotices((s) => s.leftOutOnOpen);
  const answerCuts = useProjectNotices((s) => s.answerCuts);
  const notices = useProjectNotices.getState();
  // They speak of the manual in the editor; leaving it leaves them behind.
  useEffect(() => () => useProjectNotices.getState().clearAll(), []);

  if (!autosaveError && stepsWithoutImage.length === 0 && stepsOpenedWithoutImage.length === 0 && stepsOpenedWithoutCandidates.length === 0 && !restoredWithoutImages && leftOutOnOpen === 0 && answerCuts.length === 0) {
    return null;
  }
  const stepList = (steps: StepWithoutImage[]) =>
    steps.map((s) => t("projectNotice.stepLabel", { chapter: s.chapterNumber, step: s.stepNumber, title: s.stepTitle })).join(", ");

  return (
    <div className="pointer-events-auto fixed bottom-6 left-6 z-40 flex flex-col gap-2">
      {autosaveError && (
        <Notice testId="autosave-failed-notice" icon={<CircleAlert className="size-3.5" />}>
          {t("projectNotice.autosaveFailed", { message: autosaveError })}
        </Notice>
      )}
      {stepsWithoutImage.length > 0 && (
        <Notice testId="saved-without-images-notice" icon={<ImageOff className="size-3.5" />} onDismiss={() => notices.setStepsWithoutImage([])}>
          {t("projectNotice.savedWithoutImages", { steps: stepList(stepsWithoutImage) })}
        </Notice>
      )}
      {(stepsOpenedWithoutImage.length > 0 || stepsOpenedWithoutCandidates.length > 0) && (
        <Notice
          testId="opened-without-images-notice"
          icon={<ImageOff className="size-3.5" />}
          onDismiss={() => {
            notices.setStepsOpenedWithoutImage([]);
            notices.setStepsOpenedWithoutCandidates([]);
          }}
        >
          {stepsOpenedWithoutImage.length > 0 && (
            <span className="block">{t("projectNotice.openedWithoutImages", { steps: stepList(stepsOpenedWithoutImage) })}</span>
          )}
          {stepsOpenedWithoutCandidates.length > 0 && (
            <span className="block">
              {t("projectNotice.openedWithoutCandidates", { steps: stepList(stepsOpenedWithoutCandidates) })}
            </span>
          )}
        </Notice>
      )}
      {restoredWithoutImages && (
        <Notice testId="restored-without-images-notice" icon={<ImageOff className="size-3.5" />} onDismiss={() => notices.setRestoredWithoutImages(false)}>
          {t("projectNotice.restoredWithoutImages")}
        </Notice>
      )}
      {leftOutOnOpen > 0 && (
        <Notice testId="opened-leaving-out-notice" icon={<CircleAlert className="size-3.5" />} onDismiss={() => notices.setLeftOutOnOpen(0)}>
          {t("projectNotice.openedLeavingOut", { count: leftOutOnOpen })}
        </Notice>
      )}
      {answerCuts.length > 0 && (
        <Notice testId="answer-cut-notice" icon={<CircleAlert className="size-3.5" />} onDismiss={() => notices.setAnswerCuts([])}>
          {t("projectNotice.answerCut", { cuts: answerCutsText(answerCuts, t) })}
        </Notice>
      )}
    </div>
  );
}
