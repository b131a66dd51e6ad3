import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, ImageIcon, Trash2 } from "lucide-react";
import { createContext, memo, useContext, useRef } from "react";
import { useRenderedThumbnail } from "@/annotation/useRenderedImage";
import { useAppStore } from "@/state/appStore";
import { cn } from "@/ui/cn";
import { commandHistory, DeleteStepCommand } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Step } from "@/model/manual";
import { useSeenOnce } from "./useSeenOnce";

/**
 * The place of the chapter whose steps are drawn below. The step list keeps
 * still when its chapter moves; only the rows, whose test ids and commands
 * name the chapter's place, follow the new one.
 */
export const ChapterIndexContext = createContext(0);

// Made once: a row that redraws because its place changed skips these unchanged elements.
const GRIP_ICON = <GripVertical className="size-4" />;
const DELETE_ICON = <Trash2 className="size-4" />;

type HandleProps = Pick<ReturnType<typeof useSortable>, "attributes" | "listeners" | "setActivatorNodeRef">;

/**
 * One step of a chapter block: handle, thumbnail, title and delete; a click
 * selects it. The drag library's part is keyed by the step alone, so a move
 * of the whole chapter, which renumbers every row in it, redraws only the
 * light contents that show the chapter's place, not the sortable items.
 */
export const StepRow = memo(function StepRow({ stepId, stepIndex }: { stepId: string; stepIndex: number }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({
    id: stepId,
  });
  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn(isDragging && "relative z-10 opacity-50")}
    >
      <StepRowContents
        stepIndex={stepIndex}
        attributes={attributes}
        listeners={listeners}
        setActivatorNodeRef={setActivatorNodeRef}
      />
    </div>
  );
});

const StepRowContents = memo(function StepRowContents({
  stepIndex,
  attributes,
  listeners,
  setActivatorNodeRef,
}: HandleProps & { stepIndex: number }) {
  const chapterIndex = useContext(ChapterIndexContext);
  const step = useEditorStore((state) => state.chapters[chapterIndex]?.steps[stepIndex]);
  const selected = useEditorStore(
    (state) => state.selectedChapterIndex === chapterIndex && state.selectedStepIndex === stepIndex,
  );
  if (!step) return null;
  const testId = `${chapterIndex}-${stepIndex}`;

  return (
    <div
      data-testid={`step-${testId}`}
      aria-selected={selected}
      onClick={() => useEditorStore.getState().selectStep(chapterIndex, stepIndex)}
      className={cn(
        "flex cursor-pointer items-center gap-2 rounded-lg border p-1.5",
        selected ? "border-teal-500 bg-muted" : "border-border hover:bg-muted/50",
      )}
    >
      <button
        type="button"
        ref={setActivatorNodeRef}
        data-testid={`step-drag-${testId}`}
        className="shrink-0 cursor-grab touch-none rounded p-0.5 text-muted-foreground active:cursor-grabbing"
        onClick={(event) => event.stopPropagation()}
        {...attributes}
        {...listeners}
      >
        {GRIP_ICON}
      </button>
      <StepThumbnail step={step} />
      <span className="min-w-0 flex-1 truncate text-sm font-medium">{step.stepTitle}</span>
      <button
        type="button"
        data-testid={`step-delete-${testId}`}
        className="shrink-0 rounded p-1 text-muted-foreground hover:text-destructive"
        onClick={(event) => {
          event.stopPropagation();
          commandHistory.execute(new DeleteStepCommand(chapterIndex, stepIndex));
        }}
      >
        {DELETE_ICON}
      </button>
    </div>
  );
});

// Kept apart so a row that only changes its place draws no thumbnail again.
// A row far out of view draws its picture only once it comes near.
const StepThumbnail = memo(function StepThumbnail({ step }: { step: Step }) {
  const box = useRef<HTMLDivElement>(null);
  const seen = useSeenOnce(box);
  const sessionId = useAppStore((state) => state.sessionId);
  const image = useRenderedThumbnail(sessionId, seen ? step.imageId : "", step.annotations, step.cropRect);
  return (
    <div ref={box} className="flex h-10 w-16 shrink-0 items-center justify-center overflow-hidden rounded bg-muted">
      {image ? (
        <img src={image} alt={step.stepTitle} className="size-full object-cover" />
      ) : (
        <ImageIcon className="size-4 text-muted-foreground" />
      )}
    </div>
  );
});
