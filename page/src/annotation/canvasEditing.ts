import {
  type Annotation,
  createArrowAnnotation,
  createBlurAnnotation,
  createCalloutAnnotation,
  createHighlightAnnotation,
  createRectAnnotation,
  createTextAnnotation,
} from "@/model/annotation";
import { type Box, textFontSize } from "./annotationDrawing";
import type { AnnotationTool, TextSettings } from "./annotationTools";

/**
 * The edits the canvas makes, as plain functions from the current list to
 * the next one; the canvas component only wires pointer and key events to
 * them and reports the result.
 */

/** A drag shorter than this in both directions (image pixels) creates nothing. */
export const DRAW_THRESHOLD = 5;

export interface Gesture {
  startX: number;
  startY: number;
  currentX: number;
  currentY: number;
}

export function nextCalloutNumber(annotations: readonly Annotation[]): number {
  let highest = 0;
  for (const annotation of annotations) {
    if (annotation.type === "callout") highest = Math.max(highest, annotation.number ?? 0);
  }
  return highest + 1;
}

/** The annotation a finished drawing gesture makes, or none for a drag under the threshold. */
export function annotationFromGesture(
  tool: AnnotationTool,
  gesture: Gesture,
  color: string,
  strokeWidth: number,
): Annotation | null {
  const dx = gesture.currentX - gesture.startX;
  const dy = gesture.currentY - gesture.startY;
  if (Math.abs(dx) < DRAW_THRESHOLD && Math.abs(dy) < DRAW_THRESHOLD) return null;
  const { startX, startY } = gesture;
  switch (tool) {
    case "rect":
      return { ...createRectAnnotation(startX, startY, dx, dy, color), strokeWidth };
    case "arrow":
      return { ...createArrowAnnotation(startX, startY, gesture.currentX, gesture.currentY, color), strokeWidth };
    case "blur":
      return createBlurAnnotation(startX, startY, dx, dy);
    case "highlight":
      return createHighlightAnnotation(startX, startY, dx, dy, color);
    default:
      return null;
  }
}

export function calloutAt(annotations: readonly Annotation[], x: number, y: number, color: string): Annotation {
  return createCalloutAnnotation(x, y, nextCalloutNumber(annotations), color);
}

export function textAt(x: number, y: number, text: string, color: string, settings: TextSettings): Annotation {
  return createTextAnnotation(
    x,
    y,
    text,
    color,
    settings.fontSize,
    settings.fontFamily,
    settings.backgroundColor === "" ? undefined : settings.backgroundColor,
  );
}

export function replaceAnnotation(annotations: readonly Annotation[], changed: Annotation): Annotation[] {
  return annotations.map((annotation) => (annotation.id === changed.id ? changed : annotation));
}

/** The annotation moved by (dx, dy) image pixels, its arrow tip included; sizes keep their sign. */
export function movedBy(annotation: Annotation, dx: number, dy: number): Annotation {
  const moved = { ...annotation, x: annotation.x + dx, y: annotation.y + dy };
  if (moved.type === "arrow") {
    moved.endX += dx;
    moved.endY += dy;
  }
  return moved;
}

/**
 * The annotation after a resize. `box` is what the node covered at release,
 * in image pixels, with positive sizes; a box drawn up or to the left is
 * stored from then on with positive sizes where the transformer showed it.
 * A text scales its font by the mean of the two factors; a callout, which
 * has no size, stays as it is.
 */
export function resizedTo(annotation: Annotation, box: Box, scaleX: number, scaleY: number): Annotation {
  switch (annotation.type) {
    case "rect":
    case "highlight":
    case "blur":
      return { ...annotation, x: box.left, y: box.top, width: box.width, height: box.height };
    case "text": {
      const factor = (Math.abs(scaleX) + Math.abs(scaleY)) / 2;
      return { ...annotation, x: box.left, y: box.top, fontSize: Math.round(textFontSize(annotation) * factor) };
    }
    default:
      return annotation;
  }
}

/** Shift toggles an id in or out of the selection; otherwise the id becomes the whole selection. */
export function selectionAfterClick(selection: readonly string[], id: string, toggle: boolean): string[] {
  if (!toggle) return [id];
  return selection.includes(id) ? selection.filter((other) => other !== id) : [...selection, id];
}

/**
 * The list after the text box closes with `value`: a new text appended, an
 * edited text's words replaced, or the list itself when the trimmed value is
 * empty (an edited text then keeps its old words).
 */
export function listAfterTextCommit(
  annotations: readonly Annotation[],
  box: { x: number; y: number; value: string; editingId?: string },
  color: string,
  settings: TextSettings,
): { list: Annotation[]; created?: Annotation } | null {
  const value = box.value.trim();
  if (value === "") return null;
  if (box.editingId !== undefined) {
    const edited = annotations.find((annotation) => annotation.id === box.editingId);
    if (!edited || edited.type !== "text") return null;
    return { list: replaceAnnotation(annotations, { ...edited, text: value }) };
  }
  const created = textAt(box.x, box.y, value, color, settings);
  return { list: [...annotations, created], created };
}
