import { Check, Sparkles } from "lucide-react";
import { useTranslation } from "react-i18next";
import { type AnalysisStatus, useAppStore } from "@/state/appStore";
import { APP_NAME } from "@/model/constants";
import { cancelAnalysis } from "./analysisRun";

/** The phases shown as rows; the review runs inside the content analysis row. */
export const ANALYSIS_STEP_ROWS = [
  "EXTRACTING_AUDIO",
  "CREATING_LIGHT_VIDEO",
  "TRANSCRIBING",
  "ANALYZING_CONTENT",
  "EXTRACTING_IMAGES",
  "AUTO_ANNOTATING",
] as const satisfies readonly AnalysisStatus[];

export const ANALYSIS_STATUS_ORDER: readonly AnalysisStatus[] = [
  "EXTRACTING_AUDIO",
  "CREATING_LIGHT_VIDEO",
  "TRANSCRIBING",
  "ANALYZING_CONTENT",
  "VALIDATING_STRUCTURE",
  "EXTRACTING_IMAGES",
  "AUTO_ANNOTATING",
  "EDITING",
  "COMPLETED",
];

export type RowState = "completed" | "active" | "pending";

/** A status outside the order (READY, ERROR, GENERATING_OUTPUT) comes before every row. */
export function stepRowState(row: AnalysisStatus, current: AnalysisStatus): RowState {
  const rowAt = ANALYSIS_STATUS_ORDER.indexOf(row);
  const currentAt = ANALYSIS_STATUS_ORDER.indexOf(current);
  if (currentAt > rowAt) return "completed";
  return currentAt === rowAt ? "active" : "pending";
}

function StepRow({ row, state }: { row: AnalysisStatus; state: RowState }) {
  const { t } = useTranslation();
  const label = {
    completed: "text-zinc-400",
    active: "font-semibold text-teal-500",
    pending: "text-zinc-300",
  }[state];
  return (
    <li className="flex items-center gap-[10px]" data-testid={`analysis-step-${row}`} data-state={state}>
      <span className="flex size-4 items-center justify-center">
        {state === "completed" ? (
          <Check className="size-4 text-teal-500" aria-hidden />
        ) : (
          <span className={`size-2 rounded-full ${state === "active" ? "bg-teal-500" : "bg-zinc-300"}`} />
        )}
      </span>
      <span className={`text-[13px] ${label}`}>{t(`analysis.steps.${row}`)}</span>
    </li>
  );
}

/** Stands in place of the main page while a run is under way. */
export function AnalyzingView() {
  const { t } = useTranslation();
  const status = useAppStore((state) => state.analysisStatus);
  const progress = useAppStore((state) => state.analysisProgress);
  const error = useAppStore((state) => state.analysisError);
  const errorDetail = useAppStore((state) => state.analysisErrorDetail);
  const filename = useAppStore((state) => state.videoInfo?.filename ?? "");

  return (
    <div data-testid="analyzing-view" className="flex h-full flex-col">
      <header className="flex h-14 shrink-0 items-center border-b border-zinc-200 px-6">
        <span className="text-xl font-bold text-zinc-900">{APP_NAME}</span>
        <span className="flex-1" />
        <button
          type="button"
          data-testid="analysis-cancel-button"
          onClick={cancelAnalysis}
          className="cursor-pointer rounded-md border border-zinc-200 px-4 py-2 text-[13px] font-medium text-zinc-500"
        >
          {t("common.cancel")}
        </button>
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-7 p-16">
        <div className="flex size-20 items-center justify-center rounded-full bg-teal-50">
          <Sparkles className="size-9 text-teal-500" aria-hidden />
        </div>
        <div className="flex flex-col items-center gap-2">
          <h1 className="text-xl font-semibold text-zinc-900">{t("analysis.title")}</h1>
          <p className="text-sm text-zinc-500">{t("analysis.analyzing", { filename })}</p>
        </div>
        <div className="flex w-[480px] flex-col gap-3">
          <div className="h-2 w-full overflow-hidden rounded-full bg-zinc-200">
            <div
              data-testid="analysis-progress-fill"
              className="h-full bg-teal-500 transition-[width] duration-300"
              style={{ width: `${progress}%` }}
            />
          </div>
          <span data-testid="analysis-progress-text" className="text-sm font-semibold text-teal-500">
            {progress}%
          </span>
        </div>
        {error && (
          <div className="flex max-w-[480px] flex-col items-center gap-1">
            <p className="text-sm text-red-600">{error}</p>
            {errorDetail && <p className="break-all text-xs text-red-600/80">{errorDetail}</p>}
          </div>
        )}
        <ol className="flex w-[480px] flex-col gap-[10px] px-10">
          {ANALYSIS_STEP_ROWS.map((row) => (
            <StepRow key={row} row={row} state={stepRowState(row, status)} />
          ))}
        </ol>
      </main>
    </div>
  );
}
