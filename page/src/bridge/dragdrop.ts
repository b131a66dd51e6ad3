import { listen } from "./events";

export interface DragPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragPosition }
  | { type: "over"; position: DragPosition }
  | { type: "drop"; paths: string[]; position: DragPosition }
  | { type: "leave" };

/** Files dragged over and dropped on the window, with their full paths. */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<() => void> {
  type Payload = { paths?: string[]; position?: DragPosition };
  const stops = await Promise.all([
    listen<Payload>("drag-enter", (e) =>
      handler({ type: "enter", paths: e.payload.paths ?? [], position: e.payload.position ?? { x: 0, y: 0 } }),
    ),
    listen<Payload>("drag-over", (e) => handler({ type: "over", position: e.payload.position ?? { x: 0, y: 0 } })),
    listen<Payload>("drag-drop", (e) =>
      handler({ type: "drop", paths: e.payload.paths ?? [], position: e.payload.position ?? { x: 0, y: 0 } }),
    ),
    listen("drag-leave", () => handler({ type: "leave" })),
  ]);
  return () => stops.forEach((stop) => stop());
}
