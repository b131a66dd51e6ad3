/** The view arithmetic of the annotation canvas: fitting, zoom steps, and the conversions between spaces. */

export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;

export interface Fit {
  width: number;
  height: number;
  /** View units per image pixel. */
  scale: number;
}

/** The largest stage of the image's aspect ratio that fits the container. */
export function fitImageToContainer(containerWidth: number, containerHeight: number, imageWidth: number, imageHeight: number): Fit {
  const imageAspect = imageWidth / imageHeight;
  const containerAspect = containerWidth / containerHeight;
  const width = imageAspect > containerAspect ? containerWidth : containerHeight * imageAspect;
  const height = imageAspect > containerAspect ? containerWidth / imageAspect : containerHeight;
  return { width, height, scale: width / imageWidth };
}

/** One Ctrl+wheel step: out for a downward turn, in otherwise (a delta of 0 too). */
export function zoomAfterWheel(zoom: number, deltaY: number): number {
  const next = zoom * (deltaY > 0 ? 0.9 : 1.1);
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, next));
}

export interface View {
  scale: number;
  zoom: number;
  pan: { x: number; y: number };
}

/** A position on the stage (screen pixels from its top-left corner) in image pixels; not clamped. */
export function toImagePoint(view: View, x: number, y: number): { x: number; y: number } {
  const factor = view.scale * view.zoom;
  return { x: (x - view.pan.x) / factor, y: (y - view.pan.y) / factor };
}

export function toStagePoint(view: View, x: number, y: number): { x: number; y: number } {
  const factor = view.scale * view.zoom;
  return { x: x * factor + view.pan.x, y: y * factor + view.pan.y };
}
