import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "@/ui/Input";
import { commandHistory, UpdateTitleCommand } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";

/** The manual's title; a click turns it into an input that commits on Enter or on leaving it. */
export function TitleHeading() {
  const { t } = useTranslation();
  const title = useEditorStore((state) => state.title);
  const [editing, setEditing] = useState(false);

  const commit = (text: string) => {
    setEditing(false);
    const trimmed = text.trim();
    if (trimmed && trimmed !== useEditorStore.getState().title) commandHistory.execute(new UpdateTitleCommand(trimmed));
  };

  if (editing) return <TitleInput startTitle={title} onCommit={commit} />;
  return (
    <h1
      data-testid="editor-title"
      className="cursor-text truncate text-lg font-bold hover:underline"
      onClick={() => setEditing(true)}
    >
      {title || t("editor.untitled")}
    </h1>
  );
}

/** Holds the title as it was when editing began, whatever undo or redo do meanwhile. */
function TitleInput({ startTitle, onCommit }: { startTitle: string; onCommit: (text: string) => void }) {
  const [initial] = useState(startTitle);
  return (
    <Input
      data-testid="editor-title-input"
      defaultValue={initial}
      autoFocus
      className="max-w-md text-lg font-bold md:text-lg"
      onBlur={(event) => onCommit(event.currentTarget.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter" && !event.nativeEvent.isComposing) onCommit(event.currentTarget.value);
      }}
    />
  );
}
