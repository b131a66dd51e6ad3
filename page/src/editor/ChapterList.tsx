import { memo, useCallback, useContext, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useShallow } from "zustand/react/shallow";
import { commandHistory, ReorderChaptersCommand } from "@/manual/commandHistory";
import { type EditorState, useEditorStore } from "@/manual/editorStore";
import type { Chapter } from "@/model/manual";
import { CollapsedChapters } from "./ChapterBlock";
import { chapterHeight, noteChapter } from "./listMetrics";
import { SortableChapter } from "./SortableChapter";
import { SortableList } from "./sortableList";
import { useNearness, useNearSet } from "./nearSet";

function moveChapter(from: number, to: number) {
  commandHistory.execute(new ReorderChaptersCommand(from, to));
}

/** A chapter's title as screen readers name it while it is moved. */
function chapterNameOf(id: string): string {
  return useEditorStore.getState().chapters.find((chapter) => chapter.id === id)?.chapterTitle ?? "";
}

function selectedChapterId(state: EditorState): string | null {
  const c = state.selectedChapterIndex;
  return c === null ? null : (state.chapters[c]?.id ?? null);
}

const NONE: ReadonlySet<string> = new Set();

// How far down the list the chapters drawn before the view has been watched reach: two screens, as the look-ahead does.
const FIRST_REACH_SCREENS = 2;

/** The chapters from the top that fill the first screens, by their blank boxes' heights: what the list draws when it opens. */
function firstChapters(chapters: readonly Chapter[]): ReadonlySet<string> {
  const reach = FIRST_REACH_SCREENS * window.innerHeight;
  const first = new Set<string>();
  let top = 0;
  for (const chapter of chapters) {
    if (top > reach) break;
    first.add(chapter.id);
    top += chapterHeight(chapter.id, chapter.steps.length);
  }
  return first;
}

/** The ids at the places next to the dragged item and to the item it is over, themselves included. */
function besideDrag(ids: readonly string[], drag: { active: string; over: string | null } | null): ReadonlySet<string> {
  if (!drag) return NONE;
  const beside = new Set<string>();
  for (const id of [drag.active, drag.over]) {
    const at = id === null ? -1 : ids.indexOf(id);
    if (at < 0) continue;
    for (const index of [at - 1, at, at + 1]) if (index >= 0 && index < ids.length) beside.add(ids[index]);
  }
  return beside;
}

/**
 * The chapters as one sortable list; steps are sorted inside each chapter
 * block. It follows only the chapters' ids, so an edit inside a chapter does
 * not redraw the list.
 *
 * Only the chapters near the view are drawn; the others are blank boxes of
 * their height outside the drag library. The library hands every sortable
 * item a new context value on each pick-up, move and drop, and restyles each
 * one on the drop, so every chapter drawn is one that a chapter move visits,
 * and opening a manual of hundreds of steps draws a screenful, not all of
 * it. The selected step's chapter stays drawn, so its row can be scrolled to
 * from anywhere; a drag keeps the chapters it started among and draws the
 * neighbours of the dragged chapter and of the one it is over, so a moved
 * chapter taller than the view still has a place to go on each key press.
 */
export const ChapterList = memo(function ChapterList() {
  const { t } = useTranslation();
  const ids = useEditorStore(useShallow((state) => state.chapters.map((chapter) => chapter.id)));
  const selected = useEditorStore(selectedChapterId);
  const [near, onNear] = useNearSet(() => firstChapters(useEditorStore.getState().chapters));
  const [held, setHeld] = useState<ReadonlySet<string>>(NONE);
  const [drag, setDrag] = useState<{ active: string; over: string | null } | null>(null);
  const [collapsed] = useState(() => new Set<string>());
  const nearNow = useRef(near);
  nearNow.current = near;

  const onDragging = useCallback((dragging: boolean) => {
    const start = nearNow.current;
    setHeld(dragging && start !== "all" ? start : NONE);
    if (!dragging) setDrag(null);
  }, []);
  const onOver = useCallback((active: string, over: string | null) => setDrag({ active, over }), []);

  if (ids.length === 0) return <p className="text-sm text-muted-foreground">{t("editor.noData")}</p>;
  const beside = besideDrag(ids, drag);
  const drawn = (id: string) => near === "all" || near.has(id) || held.has(id) || beside.has(id) || id === selected;
  return (
    <CollapsedChapters.Provider value={collapsed}>
      <SortableList ids={ids} activationDistance={8} onMove={moveChapter} nameOf={chapterNameOf} onDragging={onDragging} onOver={onOver}>
        {ids.map((id, index) => (
          <ChapterSlot key={id} id={id} chapterIndex={index} drawn={drawn(id)} onNear={onNear} />
        ))}
      </SortableList>
    </CollapsedChapters.Provider>
  );
});

interface ChapterSlotProps {
  id: string;
  chapterIndex: number;
  /** The chapter is drawn; otherwise a blank box of its height stands in. */
  drawn: boolean;
  onNear: (id: string, near: boolean) => void;
}

/** A chapter's place in the list, watched for coming near the view: the chapter itself, or a blank box of its height. */
const ChapterSlot = memo(function ChapterSlot({ id, chapterIndex, drawn, onNear }: ChapterSlotProps) {
  const box = useRef<HTMLDivElement>(null);
  const collapsed = useContext(CollapsedChapters);
  const steps = useEditorStore((state) => (drawn ? 0 : (state.chapters[chapterIndex]?.steps.length ?? 0)));
  useNearness(box, (isNear) => {
    // Layout is fresh when the observer reports, so reading the height here costs nothing.
    if (!isNear) {
      const chapter = useEditorStore.getState().chapters.find((candidate) => candidate.id === id);
      if (chapter && box.current) noteChapter(id, box.current.offsetHeight, chapter.steps.length, !collapsed?.has(id));
    }
    onNear(id, isNear);
  });
  // Kept from shrinking: the panel is a column of flex items that scrolls, and an empty box would give up its height.
  return (
    <div ref={box} data-chapter={id} className="shrink-0" style={drawn ? undefined : { height: chapterHeight(id, steps) }}>
      {drawn && <SortableChapter chapterIndex={chapterIndex} id={id} />}
    </div>
  );
});
