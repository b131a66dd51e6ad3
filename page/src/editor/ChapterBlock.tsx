import { ChevronDown, ChevronRight, Plus, Trash2 } from "lucide-react";
import { createContext, memo, useContext, useState } from "react";
import { useTranslation } from "react-i18next";
import { Input } from "@/ui/Input";
import { AddStepCommand, commandHistory, DeleteChapterCommand, UpdateChapterTitleCommand } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import { useStableIds } from "./sortableList";
import { StepList } from "./StepList";
import { ChapterIndexContext } from "./StepRow";

/**
 * The ids of the chapters the user collapsed, kept by the list around the
 * chapters: a chapter far out of view leaves the page and finds its state
 * here when it comes back. Without a list, a chapter keeps it alone.
 */
export const CollapsedChapters = createContext<Set<string> | null>(null);

export interface ChapterBlockProps {
  chapterIndex: number;
}

/** One chapter: a header with toggle, title and delete, then its sortable steps while expanded. */
export const ChapterBlock = memo(function ChapterBlock({ chapterIndex }: ChapterBlockProps) {
  const { t } = useTranslation();
  const chapter = useEditorStore((state) => state.chapters[chapterIndex]);
  const collapsed = useContext(CollapsedChapters);
  const [expanded, setExpandedHere] = useState(() => !(chapter && collapsed?.has(chapter.id)));
  const [editing, setEditing] = useState(false);
  const stepIds = useStableIds(chapter?.steps);

  if (!chapter) return null;

  const setExpanded = (shown: boolean) => {
    if (shown) collapsed?.delete(chapter.id);
    else collapsed?.add(chapter.id);
    setExpandedHere(shown);
  };

  const commitTitle = (text: string) => {
    setEditing(false);
    const title = text.trim();
    // Read afresh: Enter commits, and the input's blur on leaving may commit again.
    if (title && title !== useEditorStore.getState().chapters[chapterIndex]?.chapterTitle) {
      commandHistory.execute(new UpdateChapterTitleCommand(chapterIndex, title));
    }
  };

  return (
    <div data-testid={`chapter-${chapterIndex}`} className="flex min-w-0 flex-1 flex-col gap-2">
      <div
        data-testid={`chapter-header-${chapterIndex}`}
        className="flex items-center gap-1.5 rounded-lg bg-muted px-2 py-1.5"
      >
        <button
          type="button"
          data-testid={`chapter-toggle-${chapterIndex}`}
          aria-expanded={expanded}
          className="shrink-0 rounded p-0.5 text-muted-foreground hover:text-foreground"
          onClick={() => setExpanded(!expanded)}
        >
          {expanded ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
        </button>
        {editing ? (
          <Input
            data-testid={`chapter-title-input-${chapterIndex}`}
            defaultValue={chapter.chapterTitle}
            autoFocus
            className="h-7 flex-1 text-sm font-semibold md:text-sm"
            onBlur={(event) => commitTitle(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && !event.nativeEvent.isComposing) commitTitle(event.currentTarget.value);
            }}
          />
        ) : (
          <span
            data-testid={`chapter-title-${chapterIndex}`}
            className="min-w-0 flex-1 cursor-text truncate text-sm font-semibold"
            onClick={() => setEditing(true)}
          >
            {chapter.chapterTitle}
          </span>
        )}
        {!expanded && chapter.steps.length > 0 && (
          <span className="shrink-0 text-xs text-muted-foreground">
            {t("common.steps", { count: chapter.steps.length })}
          </span>
        )}
        <button
          type="button"
          data-testid={`chapter-delete-${chapterIndex}`}
          aria-label={t("common.delete")}
          className="shrink-0 rounded p-1 text-muted-foreground hover:text-destructive"
          onClick={() => commandHistory.execute(new DeleteChapterCommand(chapterIndex))}
        >
          <Trash2 className="size-4" />
        </button>
      </div>
      {expanded && (
        <div className="flex flex-col gap-1 pl-4">
          <ChapterIndexContext.Provider value={chapterIndex}>
            <StepList chapterId={chapter.id} stepIds={stepIds} />
          </ChapterIndexContext.Provider>
          <button
            type="button"
            data-testid={`add-step-${chapterIndex}`}
            className="flex w-full items-center justify-center gap-1.5 rounded-lg border border-dashed py-1.5 text-sm text-muted-foreground hover:bg-muted/50"
            onClick={() => commandHistory.execute(new AddStepCommand(chapterIndex, chapter.steps.length))}
          >
            <Plus className="size-4" />
            {t("editor.addStep")}
          </button>
        </div>
      )}
    </div>
  );
});
