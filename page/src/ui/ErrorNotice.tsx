import { TriangleAlert, X } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "./cn";

/**
 * A failure the user should read and may close: the red line with its close
 * button. Where it stands (in the flow, or over the page) is the caller's.
 */
export function ErrorNotice({
  testId,
  className,
  children,
  onDismiss,
}: {
  testId: string;
  className?: string;
  children: ReactNode;
  onDismiss: () => void;
}) {
  const { t } = useTranslation();
  return (
    <div role="alert" data-testid={testId} className={cn("flex items-start gap-2 border border-red-200 bg-red-50 text-sm", className)}>
      <TriangleAlert className="mt-0.5 size-4 shrink-0" />
      <span data-testid={`${testId}-text`} className="min-w-0 flex-1 break-words">
        {children}
      </span>
      <button
        type="button"
        data-testid={`${testId}-close`}
        aria-label={t("common.close")}
        onClick={onDismiss}
        className="shrink-0 rounded p-0.5 text-red-500 hover:bg-red-100"
      >
        <X className="size-4" />
      </button>
    </div>
  );
}
