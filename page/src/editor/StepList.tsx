import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { commandHistory, ReorderStepsCommand } from "@/manual/commandHistory";
import { type EditorState, useEditorStore } from "@/manual/editorStore";
import { SortableList } from "./sortableList";
import { measuredRowPitch, noteSegment } from "./listMetrics";
import { rowsHeight, SEGMENT_ROWS, type Segment, segmentsOf } from "./stepSegments";
import { StepRow } from "./StepRow";
import { type Near, useNearness, useNearSet } from "./nearSet";

/** A step's title as screen readers name it while it is moved. */
function stepNameOf(id: string): string {
  for (const chapter of useEditorStore.getState().chapters) {
    const step = chapter.steps.find((candidate) => candidate.id === id);
    if (step) return step.stepTitle;
  }
  return "";
}

/** The index of the selected step when it lies in the chapter of this id, else null. */
function selectedStepIn(state: EditorState, chapterId: string): number | null {
  const c = state.selectedChapterIndex;
  return c !== null && state.chapters[c]?.id === chapterId ? state.selectedStepIndex : null;
}

const NONE: ReadonlySet<number> = new Set();

/**
 * The chapter's steps as a sortable list. A step moves only within its own
 * chapter, so each chapter has a drag context of its own. It redraws only
 * when the step ids change: the drag library hands every row a new context
 * value whenever the list redraws, and neither a title edit nor a move of
 * the whole chapter must redraw them all. So it knows its chapter by id, and
 * the rows take the chapter's place from the context around it.
 *
 * Only the segments of rows near the view are drawn, and a chapter with none
 * near has no drag context at all: the chapters' own drag context hands a
 * new value to every row below it on each pick-up, move and drop, so every
 * row drawn is a row that a chapter move visits. A drag keeps the segments
 * it started with, so the dragged row stays on the page wherever it goes,
 * and the selected step's segment is always drawn, so its row is there to
 * be scrolled to and moved however far the list has scrolled away from it.
 */
export const StepList = memo(function StepList({ chapterId, stepIds }: { chapterId: string; stepIds: string[] }) {
  const segments = useMemo(() => segmentsOf(stepIds), [stepIds]);
  const [near, onNear] = useNearSet<number>(() => NONE);
  const [held, setHeld] = useState<Near<number>>(NONE);
  const nearNow = useRef(near);
  nearNow.current = near;

  const onDragging = useCallback((dragging: boolean) => setHeld(dragging ? nearNow.current : NONE), []);
  const onMove = useCallback(
    (from: number, to: number) => {
      const chapterIndex = useEditorStore.getState().chapters.findIndex((chapter) => chapter.id === chapterId);
      if (chapterIndex >= 0) commandHistory.execute(new ReorderStepsCommand(chapterIndex, from, to));
    },
    [chapterId],
  );

  const selected = useEditorStore((state) => selectedStepIn(state, chapterId));
  const selectedSegment = selected === null ? -1 : Math.floor(selected / SEGMENT_ROWS);
  const drawn = (index: number) =>
    index === selectedSegment || near === "all" || near.has(index) || held === "all" || held.has(index);
  const body = segments.map((segment, index) => (
    <StepSegment key={index} index={index} segment={segment} drawn={drawn(index)} onNear={onNear} />
  ));
  if (!segments.some((_, index) => drawn(index))) return body;
  return (
    <SortableList ids={stepIds} activationDistance={5} onMove={onMove} nameOf={stepNameOf} onDragging={onDragging}>
      {body}
    </SortableList>
  );
});

interface StepSegmentProps {
  index: number;
  segment: Segment;
  /** The rows are drawn; otherwise a blank box of their height stands in. */
  drawn: boolean;
  onNear: (index: number, near: boolean) => void;
}

const StepSegment = memo(function StepSegment({ index, segment, drawn, onNear }: StepSegmentProps) {
  const box = useRef<HTMLDivElement>(null);
  useNearness(box, (near) => onNear(index, near));
  useLayoutEffect(() => {
    const element = box.current;
    if (drawn && element) noteSegment(element);
  }, [drawn]);

  return (
    <div
      ref={box}
      data-segment={index}
      className="flex flex-col gap-1"
      style={drawn ? undefined : { height: rowsHeight(segment.ids.length, measuredRowPitch()) }}
    >
      {drawn && segment.ids.map((id, offset) => <StepRow key={id} stepId={id} stepIndex={segment.from + offset} />)}
    </div>
  );
});
