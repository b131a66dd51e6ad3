import { X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/app/appStore";

/** Stand-in for the full-window template editor; it only closes itself again. */
export function TemplateEditor() {
  const { t } = useTranslation();
  const close = useAppStore((state) => state.closeTemplateEditor);

  return (
    <div data-testid="template-editor" className="fixed inset-0 z-40 flex flex-col bg-white">
      <header className="flex h-14 shrink-0 items-center border-b border-zinc-200 px-6">
        <h1 className="flex-1 text-lg font-semibold text-zinc-900">{t("templateEditor.title")}</h1>
        <button
          type="button"
          data-testid="template-editor-close"
          aria-label={t("common.close")}
          onClick={close}
          className="rounded-lg p-1.5 text-zinc-500 hover:bg-zinc-100"
        >
          <X className="size-[18px]" />
        </button>
      </header>
    </div>
  );
}
