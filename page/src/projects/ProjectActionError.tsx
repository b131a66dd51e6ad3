import { TriangleAlert, X } from "lucide-react";
import { useTranslation } from "react-i18next";

/**
 * Why the last action on a project failed, above the cards: the other
 * projects stay listed and usable, and the line goes at the next action or
 * when the user closes it.
 */
export function ProjectActionError({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <div
      role="alert"
      data-testid="project-action-error"
      className="flex items-start gap-2 rounded-md border border-red-200 bg-red-50 px-2.5 py-2 text-sm text-destructive"
    >
      <TriangleAlert className="mt-0.5 size-4 shrink-0" />
      <span data-testid="project-action-error-text" className="min-w-0 flex-1 break-words">
        {t("common.error")}: {message}
      </span>
      <button
        type="button"
        data-testid="project-action-error-close"
        aria-label={t("common.close")}
        onClick={onDismiss}
        className="shrink-0 rounded p-0.5 text-red-500 hover:bg-red-100"
      >
        <X className="size-4" />
      </button>
    </div>
  );
}
