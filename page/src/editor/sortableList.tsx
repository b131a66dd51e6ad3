import {
  type Announcements,
  closestCenter,
  DndContext,
  type DragEndEvent,
  KeyboardSensor,
  PointerSensor,
  type UniqueIdentifier,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from "@dnd-kit/sortable";
import type { TFunction } from "i18next";
import { type ReactNode, useMemo } from "react";
import { useTranslation } from "react-i18next";

const KEYBOARD_OPTIONS = { coordinateGetter: sortableKeyboardCoordinates };

/**
 * Pointer and keyboard sensors of a sortable list. The pointer starts a drag
 * only after moving `distance` px, so a click on a handle stays a click.
 * Their options keep their identity from render to render: the drag library
 * makes new handle listeners for every item whenever they change, and every
 * row would then draw again with each redraw of its list.
 */
export function useSortSensors(distance: number) {
  const pointerOptions = useMemo(() => ({ activationConstraint: { distance } }), [distance]);
  return useSensors(useSensor(PointerSensor, pointerOptions), useSensor(KeyboardSensor, KEYBOARD_OPTIONS));
}

/** Where a drop moves the dragged item among `ids`, or null when it moves nothing. */
export function reorderTarget(ids: readonly string[], { active, over }: Pick<DragEndEvent, "active" | "over">) {
  if (!over || over.id === active.id) return null;
  const from = ids.indexOf(String(active.id));
  const to = ids.indexOf(String(over.id));
  if (from < 0 || to < 0) return null;
  return { from, to };
}

/**
 * The items' ids as a list that keeps its identity while the ids stay the
 * same, so editing one item does not make every sortable row render again.
 */
export function useStableIds(items: readonly { id: string }[] | undefined): string[] {
  const joined = items?.map((item) => item.id).join("\n") ?? "";
  return useMemo(() => (joined ? joined.split("\n") : []), [joined]);
}

/**
 * What a screen reader hears while an item is moved with the keyboard (or
 * the pointer): the item's name and its place in the list, in the interface
 * language. `nameOf` is asked when the words are said, so it sees the item
 * as it is then.
 */
export function sortAnnouncements(t: TFunction, ids: readonly string[], nameOf: (id: string) => string): Announcements {
  const words = (id: UniqueIdentifier, at: UniqueIdentifier) => ({
    name: nameOf(String(id)),
    position: ids.indexOf(String(at)) + 1,
    total: ids.length,
  });
  // The drag library reports the item over its own place right after the
  // pick-up; that would talk over the pick-up announcement.
  let justPickedUp = false;
  return {
    onDragStart: ({ active }) => {
      justPickedUp = true;
      return t("sortable.pickedUp", words(active.id, active.id));
    },
    onDragOver: ({ active, over }) => {
      const first = justPickedUp;
      justPickedUp = false;
      if (first && over?.id === active.id) return undefined;
      return over ? t("sortable.movedOver", words(active.id, over.id)) : t("sortable.notOver", words(active.id, active.id));
    },
    onDragEnd: ({ active, over }) =>
      over ? t("sortable.dropped", words(active.id, over.id)) : t("sortable.notOver", words(active.id, active.id)),
    onDragCancel: ({ active }) => t("sortable.cancelled", words(active.id, active.id)),
  };
}

export interface SortableListProps {
  /** The items' ids in order; keep the list's identity while they stay the same. */
  ids: string[];
  /** How far the pointer moves before a press becomes a drag. */
  activationDistance: number;
  /** Called with the dragged item's index and the index of the item it was dropped on. */
  onMove: (from: number, to: number) => void;
  /** The item's name as screen readers announce it; keep its identity, it is read when the words are said. */
  nameOf: (id: string) => string;
  /** Told when a drag in the list starts (true) and when it ends or is cancelled (false). */
  onDragging?: (dragging: boolean) => void;
  /** Told, while a drag lasts, the id of the dragged item and of the item it is over (null over none). */
  onOver?: (active: string, over: string | null) => void;
  children: ReactNode;
}

/** A vertical list of sortable items with its own drag context, dropping on the nearest centre. */
export function SortableList({ ids, activationDistance, onMove, nameOf, onDragging, onOver, children }: SortableListProps) {
  const { t } = useTranslation();
  const sensors = useSortSensors(activationDistance);
  const accessibility = useMemo(
    () => ({ announcements: sortAnnouncements(t, ids, nameOf), screenReaderInstructions: { draggable: t("sortable.instructions") } }),
    [t, ids, nameOf],
  );
  const onDragEnd = (event: DragEndEvent) => {
    onDragging?.(false);
    const move = reorderTarget(ids, event);
    if (move) onMove(move.from, move.to);
  };
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      onDragStart={() => onDragging?.(true)}
      onDragOver={onOver && (({ active, over }) => onOver(String(active.id), over ? String(over.id) : null))}
      onDragEnd={onDragEnd}
      onDragCancel={() => onDragging?.(false)}
      accessibility={accessibility}
    >
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        {children}
      </SortableContext>
    </DndContext>
  );
}
