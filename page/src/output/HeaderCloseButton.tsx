import { X } from "lucide-react";
import { useTranslation } from "react-i18next";

/** The cross at the right end of a dialog's header row. */
export function HeaderCloseButton({ testId, disabled, onClick }: { testId: string; disabled?: boolean; onClick(): void }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      data-testid={testId}
      aria-label={t("common.close")}
      disabled={disabled}
      onClick={onClick}
      className="rounded-md p-1 text-zinc-500 hover:bg-zinc-100 disabled:opacity-50"
    >
      <X className="size-[18px]" />
    </button>
  );
}
