import { ArrowLeft } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/app/appStore";
import { useConfirm } from "@/app/ConfirmDialog";
import { useEditorStore } from "./editorStore";

/** Stand-in editor page until the editor subsystem lands: it shows the title and leads back. */
export function EditorPage() {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const title = useEditorStore((state) => state.title);

  const goBack = async () => {
    if (useEditorStore.getState().isDirty) {
      const leave = await confirm(t("confirm.unsavedChanges"), {
        title: t("confirm.title"),
        kind: "warning",
        okLabel: t("confirm.discardAndGoBack"),
        cancelLabel: t("common.cancel"),
      });
      if (!leave) return;
    }
    const app = useAppStore.getState();
    app.resetAnalysisState();
    app.setCurrentPage("main");
  };

  return (
    <div data-testid="editor-page" className="flex h-full flex-col">
      <header className="flex h-14 shrink-0 items-center gap-3 border-b border-zinc-200 px-6">
        <button
          type="button"
          aria-label={t("common.close")}
          onClick={() => void goBack()}
          className="rounded-lg p-1.5 text-zinc-500 hover:bg-zinc-100"
        >
          <ArrowLeft className="size-4" />
        </button>
        <h1 className="truncate text-lg font-bold text-zinc-900">{title || t("editor.untitled")}</h1>
      </header>
      <div className="flex flex-1 items-center justify-center text-sm text-zinc-500">{t("editor.noData")}</div>
    </div>
  );
}
