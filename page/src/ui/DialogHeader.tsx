import { X } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "./cn";
import { DialogTitle } from "./Dialog";

export interface DialogHeaderProps {
  title: ReactNode;
  titleClassName?: string;
  className?: string;
  /** Controls beside the title. */
  children?: ReactNode;
  /** Controls at the right end, before the close button. */
  trailing?: ReactNode;
  /** Without it the header has no close button. */
  onClose?: () => void;
  closeTestId?: string;
  closeDisabled?: boolean;
}

/** The title row of a dialog that draws its own: the title, its controls and the cross that closes it. */
export function DialogHeader({
  title,
  titleClassName,
  className,
  children,
  trailing,
  onClose,
  closeTestId,
  closeDisabled = false,
}: DialogHeaderProps) {
  const { t } = useTranslation();
  return (
    <div className={cn("flex h-14 shrink-0 items-center gap-3 border-b border-zinc-200 px-6", className)}>
      <DialogTitle className={cn("text-lg font-semibold", titleClassName)}>{title}</DialogTitle>
      {children}
      <div className="flex-1" />
      {trailing}
      {onClose && (
        <button
          type="button"
          data-testid={closeTestId}
          aria-label={t("common.close")}
          disabled={closeDisabled}
          onClick={onClose}
          className="rounded-lg p-1.5 text-zinc-500 hover:bg-zinc-100 disabled:opacity-40"
        >
          <X className="size-[18px]" />
        </button>
      )}
    </div>
  );
}
