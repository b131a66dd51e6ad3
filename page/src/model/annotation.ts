/**
 * The drawing records that lie on a step's screenshot, its crop, and the
 * drawing constants shared by the renderer, the canvas and the image dialog.
 *
 * Coordinates are pixels of the image as shown (after the crop); widths and
 * heights are signed: a region dragged up or to the left is negative, and
 * every consumer normalises it.
 */

export type AnnotationType = "rect" | "arrow" | "blur" | "highlight" | "callout" | "text";

interface AnnotationBase {
  id: string;
  x: number;
  y: number;
}

export interface RectAnnotation extends AnnotationBase {
  type: "rect";
  width: number;
  height: number;
  color: string;
  strokeWidth?: number;
}

export interface ArrowAnnotation extends AnnotationBase {
  type: "arrow";
  endX: number;
  endY: number;
  color: string;
  strokeWidth?: number;
}

export interface BlurAnnotation extends AnnotationBase {
  type: "blur";
  width: number;
  height: number;
}

export interface HighlightAnnotation extends AnnotationBase {
  type: "highlight";
  width: number;
  height: number;
  color: string;
}

export interface CalloutAnnotation extends AnnotationBase {
  type: "callout";
  number: number;
  color: string;
}

export interface TextAnnotation extends AnnotationBase {
  type: "text";
  text: string;
  color: string;
  fontSize: number;
  fontFamily: string;
  /** Fill of a box behind the text; missing or empty means no box. */
  backgroundColor?: string;
}

export type Annotation =
  | RectAnnotation
  | ArrowAnnotation
  | BlurAnnotation
  | HighlightAnnotation
  | CalloutAnnotation
  | TextAnnotation;

/** A crop as fractions of the full screenshot's natural size. */
export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const DEFAULT_ANNOTATION_COLOR = "#FF0000";
export const DEFAULT_HIGHLIGHT_COLOR = "#FFCC00";
export const DEFAULT_TEXT_FONT_SIZE = 32;
/** Text drawn where the record gives no size; the factory itself makes 32. */
export const TEXT_FALLBACK_FONT_SIZE = 16;
export const DEFAULT_TEXT_FONT_FAMILY = "sans-serif";
export const DEFAULT_STROKE_WIDTH = 3;
export const RECT_CORNER_RADIUS = 10;
export const BLUR_RADIUS_PX = 30;
export const PIXELATE_BLOCK_SIZE = 16;
export const CALLOUT_RADIUS = 16;

/** How far a duplicate or a pasted copy lands from its original. */
const DUPLICATE_OFFSET = 20;

export function newAnnotationId(): string {
  return `ann_${crypto.randomUUID()}`;
}

export function createRectAnnotation(
  x: number,
  y: number,
  width: number,
  height: number,
  color: string = DEFAULT_ANNOTATION_COLOR,
): RectAnnotation {
  return { id: newAnnotationId(), type: "rect", x, y, width, height, color };
}

export function createArrowAnnotation(
  x: number,
  y: number,
  endX: number,
  endY: number,
  color: string = DEFAULT_ANNOTATION_COLOR,
): ArrowAnnotation {
  return { id: newAnnotationId(), type: "arrow", x, y, endX, endY, color };
}

export function createBlurAnnotation(x: number, y: number, width: number, height: number): BlurAnnotation {
  return { id: newAnnotationId(), type: "blur", x, y, width, height };
}

export function createHighlightAnnotation(
  x: number,
  y: number,
  width: number,
  height: number,
  color: string = DEFAULT_HIGHLIGHT_COLOR,
): HighlightAnnotation {
  return { id: newAnnotationId(), type: "highlight", x, y, width, height, color };
}

export function createCalloutAnnotation(
  x: number,
  y: number,
  number: number,
  color: string = DEFAULT_ANNOTATION_COLOR,
): CalloutAnnotation {
  return { id: newAnnotationId(), type: "callout", x, y, number, color };
}

export function createTextAnnotation(
  x: number,
  y: number,
  text: string,
  color: string = DEFAULT_ANNOTATION_COLOR,
  fontSize: number = DEFAULT_TEXT_FONT_SIZE,
  fontFamily: string = DEFAULT_TEXT_FONT_FAMILY,
  backgroundColor?: string,
): TextAnnotation {
  // The key stays present (as undefined) so the record keeps the factory's
  // key order; JSON.stringify leaves it out when it has no value.
  return { id: newAnnotationId(), type: "text", x, y, text, color, fontSize, fontFamily, backgroundColor };
}

function shifted<T extends Annotation>(annotation: T, dx: number, dy: number): T {
  const copy = { ...annotation, x: annotation.x + dx, y: annotation.y + dy };
  if (copy.type === "arrow") {
    copy.endX += dx;
    copy.endY += dy;
  }
  return copy;
}

/**
 * The annotations in pixels of the uncropped screenshot. Returns the input
 * list itself when there is nothing to move.
 */
export function offsetAnnotationsByCrop(
  annotations: Annotation[],
  cropRect: CropRect | null | undefined,
  fullWidth: number,
  fullHeight: number,
): Annotation[] {
  if (!cropRect) return annotations;
  const dx = cropRect.x * fullWidth;
  const dy = cropRect.y * fullHeight;
  if (dx === 0 && dy === 0) return annotations;
  return annotations.map((annotation) => shifted(annotation, dx, dy));
}

/** The crop's cut-out in pixels of the full screenshot; its edges round half up. */
export function cropPixelBox(
  crop: CropRect,
  fullWidth: number,
  fullHeight: number,
): { left: number; top: number; width: number; height: number } {
  const roundHalfUp = (value: number) => Math.floor(value + 0.5);
  return {
    left: roundHalfUp(crop.x * fullWidth),
    top: roundHalfUp(crop.y * fullHeight),
    width: roundHalfUp(crop.width * fullWidth),
    height: roundHalfUp(crop.height * fullHeight),
  };
}

/**
 * The annotations moved so each stays on the same part of the screenshot
 * when the crop changes from `oldCrop` to `newCrop` (none: uncropped). The
 * shift is the change of the cut-out's corner in whole pixels, the very edge
 * the renderer cuts at, so a blur covers exactly the pixels it covered
 * before and a crop undone by another brings every position back exactly.
 * Returns the input list itself when the corner does not move.
 */
export function shiftAnnotationsForCrop(
  annotations: Annotation[],
  oldCrop: CropRect | null | undefined,
  newCrop: CropRect | null | undefined,
  fullWidth: number,
  fullHeight: number,
): Annotation[] {
  const corner = (crop: CropRect | null | undefined) => (crop ? cropPixelBox(crop, fullWidth, fullHeight) : { left: 0, top: 0 });
  const before = corner(oldCrop);
  const after = corner(newCrop);
  const dx = before.left - after.left;
  const dy = before.top - after.top;
  if (dx === 0 && dy === 0) return annotations;
  return annotations.map((annotation) => shifted(annotation, dx, dy));
}

/** A copy with a new id, moved 20 px right and down (not kept inside the image). */
export function duplicateAnnotation<T extends Annotation>(annotation: T): T {
  return { ...shifted(annotation, DUPLICATE_OFFSET, DUPLICATE_OFFSET), id: newAnnotationId() };
}
