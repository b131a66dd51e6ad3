import { useTranslation } from "react-i18next";
import { ErrorNotice } from "@/ui/ErrorNotice";

/**
 * Why the last action on a project failed, above the cards: the other
 * projects stay listed and usable, and the line goes at the next action or
 * when the user closes it.
 */
export function ProjectActionError({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <ErrorNotice testId="project-action-error" className="rounded-md px-2.5 py-2 text-destructive" onDismiss={onDismiss}>
      {t("common.error")}: {message}
    </ErrorNotice>
  );
}
