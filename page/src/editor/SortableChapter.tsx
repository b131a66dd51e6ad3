import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical } from "lucide-react";
import { memo } from "react";
import { cn } from "@/ui/cn";
import { ChapterBlock } from "./ChapterBlock";

// Made once: every chapter redraws on each pick-up, move and drop of any chapter, and skips this unchanged element.
const GRIP_ICON = <GripVertical className="size-4" />;

export interface SortableChapterProps {
  chapterIndex: number;
  /** The chapter's id: its identity in the drag-and-drop list. */
  id: string;
}

/** A chapter block with the grip that drags it; only the grip starts a drag. */
export const SortableChapter = memo(function SortableChapter({ chapterIndex, id }: SortableChapterProps) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id,
  });
  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn("flex items-start gap-1", isDragging && "relative z-10 opacity-50")}
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        data-testid={`chapter-drag-${chapterIndex}`}
        className="mt-1.5 shrink-0 cursor-grab touch-none rounded p-0.5 text-muted-foreground active:cursor-grabbing"
        {...attributes}
        {...listeners}
      >
        {GRIP_ICON}
      </button>
      <ChapterBlock chapterIndex={chapterIndex} />
    </div>
  );
});
