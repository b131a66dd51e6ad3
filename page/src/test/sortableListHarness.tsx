/**
 * A bare React list of sortable rows on the same drag library, sensors and
 * strategy as the editor's chapter list, for the chapter move benchmark: the
 * floor that the editor's pick-up, drop and undo are read against, in the
 * same web view. Rows are memoised and their props stable, so the floor is
 * the drag library's own cost for a list of that many items. An undo button
 * puts the last move back, as the editor's undo does. It is never part of
 * the app.
 */
import {
  closestCenter,
  DndContext,
  type DragEndEvent,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import { arrayMove, SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { memo, useCallback, useMemo, useState } from "react";
import { hideOverlay, showOverlay } from "./harnessOverlay";

const KEYBOARD_OPTIONS = { coordinateGetter: sortableKeyboardCoordinates };
const POINTER_OPTIONS = { activationConstraint: { distance: 8 } };

const BareRow = memo(function BareRow({ id, text }: { id: string; text: string }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id });
  return (
    <div
      ref={setNodeRef}
      data-bare-row={id}
      style={{
        transform: CSS.Translate.toString(transform),
        transition,
        opacity: isDragging ? 0.5 : 1,
        display: "flex",
        gap: 8,
        padding: "6px 8px",
        border: "1px solid #ddd",
        borderRadius: 8,
        font: "14px sans-serif",
      }}
    >
      <button type="button" ref={setActivatorNodeRef} data-testid={`bare-drag-${id}`} {...attributes} {...listeners}>
        ::
      </button>
      <span>{text}</span>
    </div>
  );
});

interface Row {
  id: string;
  text: string;
}

function BareList({ initial }: { initial: Row[] }) {
  const [rows, setRows] = useState(initial);
  const [last, setLast] = useState<Row[] | null>(null);
  const sensors = useSensors(useSensor(PointerSensor, POINTER_OPTIONS), useSensor(KeyboardSensor, KEYBOARD_OPTIONS));
  const ids = useMemo(() => rows.map((row) => row.id), [rows]);
  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      if (!over || over.id === active.id) return;
      const from = ids.indexOf(String(active.id));
      const to = ids.indexOf(String(over.id));
      if (from < 0 || to < 0) return;
      setLast(rows);
      setRows(arrayMove(rows, from, to));
    },
    [ids, rows],
  );
  return (
    <div style={{ display: "flex", height: "100vh" }}>
      <div data-testid="bare-panel" style={{ width: 440, overflowY: "auto", display: "flex", flexDirection: "column", gap: 4, padding: 16 }}>
        <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
          <SortableContext items={ids} strategy={verticalListSortingStrategy}>
            {rows.map((row) => (
              <BareRow key={row.id} id={row.id} text={row.text} />
            ))}
          </SortableContext>
        </DndContext>
      </div>
      <div style={{ padding: 24 }}>
        <button
          type="button"
          data-testid="bare-undo"
          onClick={() => {
            if (last) setRows(last);
            setLast(null);
          }}
        >
          undo
        </button>
      </div>
    </div>
  );
}

/** Shows the texts as sortable rows over the whole window; row n's handle is "bare-drag-row-n". */
function mount(texts: string[]) {
  showOverlay(<BareList initial={texts.map((text, index) => ({ id: `row-${index}`, text }))} />);
}

Object.assign(window, { __qvBareList: { mount, unmount: hideOverlay } });
