import { useTranslation } from "react-i18next";
import { useAppStore } from "@/app/appStore";
import { APP_NAME } from "@/app/constants";

/** Stand-in progress view until the analysis subsystem brings its own. */
export function AnalyzingView() {
  const { t } = useTranslation();
  const progress = useAppStore((state) => state.analysisProgress);
  const error = useAppStore((state) => state.analysisError);
  const controller = useAppStore((state) => state.analysisAbortController);

  return (
    <div data-testid="analyzing-view" className="flex h-full flex-col items-center justify-center gap-4">
      <h1 className="text-lg font-bold text-zinc-900">{APP_NAME}</h1>
      <p className="text-sm text-zinc-600">{t("analysis.title")}</p>
      <p className="text-sm text-zinc-500">{Math.round(progress)}%</p>
      {error && <p className="text-sm text-red-600">{error}</p>}
      <button
        type="button"
        onClick={() => controller?.abort()}
        className="rounded-lg border border-zinc-200 px-4 py-2 text-sm text-zinc-600 hover:bg-zinc-50"
      >
        {t("common.cancel")}
      </button>
    </div>
  );
}
