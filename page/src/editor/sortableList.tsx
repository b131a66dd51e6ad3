import { closestCenter, DndContext, type DragEndEvent, KeyboardSensor, PointerSensor, useSensor, useSensors } from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { type ReactNode, useMemo } from "react";

/**
 * Pointer and keyboard sensors of a sortable list. The pointer starts a drag
 * only after moving `distance` px, so a click on a handle stays a click.
 */
export function useSortSensors(distance: number) {
  return useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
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

export interface SortableListProps {
  /** The items' ids in order; keep the list's identity while they stay the same. */
  ids: string[];
  /** How far the pointer moves before a press becomes a drag. */
  activationDistance: number;
  /** Called with the dragged item's index and the index of the item it was dropped on. */
  onMove: (from: number, to: number) => void;
  children: ReactNode;
}

/** A vertical list of sortable items with its own drag context, dropping on the nearest centre. */
export function SortableList({ ids, activationDistance, onMove, children }: SortableListProps) {
  const sensors = useSortSensors(activationDistance);
  const onDragEnd = (event: DragEndEvent) => {
    const move = reorderTarget(ids, event);
    if (move) onMove(move.from, move.to);
  };
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        {children}
      </SortableContext>
    </DndContext>
  );
}
