import { FileWarning } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Notice } from "./ProjectNotices";
import { useSetAsideNotices } from "@/state/setAsideNotices";

const MESSAGE_KEYS = {
  autosave: "projectNotice.autosaveSetAside",
  index: "projectNotice.indexSetAside",
  settings: "projectNotice.settingsSetAside",
} as const;

/** The app's files that could not be read and were kept aside (or, for settings, left alone), near the top of every page. */
export function SetAsideNotices() {
  const { t } = useTranslation();
  const notices = useSetAsideNotices((s) => s.notices);
  const dismiss = useSetAsideNotices((s) => s.dismiss);
  if (notices.length === 0) return null;

  return (
    <div className="pointer-events-auto fixed top-16 left-1/2 z-40 flex -translate-x-1/2 flex-col gap-2">
      {notices.map((notice) => (
        <Notice
          key={`${notice.kind}:${notice.keptAs ?? ""}`}
          testId={notice.keptAs === null ? "settings-left-in-place-notice" : `${notice.kind}-set-aside-notice`}
          icon={<FileWarning className="size-3.5" />}
          onDismiss={() => dismiss(notice)}
        >
          {notice.keptAs === null ? t("projectNotice.settingsLeftInPlace") : t(MESSAGE_KEYS[notice.kind], { keptAs: notice.keptAs })}
        </Notice>
      ))}
    </div>
  );
}
