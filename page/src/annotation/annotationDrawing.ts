import {
  type Annotation,
  BLUR_RADIUS_PX,
  CALLOUT_RADIUS,
  DEFAULT_ANNOTATION_COLOR,
  DEFAULT_HIGHLIGHT_COLOR,
  DEFAULT_STROKE_WIDTH,
  PIXELATE_BLOCK_SIZE,
  RECT_CORNER_RADIUS,
  TEXT_FALLBACK_FONT_SIZE,
  type TextAnnotation,
} from "@/model/annotation";
import { canvasFont } from "@/model/textFont";
import { blurPremultiplied, premultipliedMeans, unpremultipliedInto } from "./gaussianBlur";

/**
 * How one annotation looks, drawn onto a 2D context in pixels of the cropped
 * image. The renderer that makes the exported picture and the editing canvas
 * both draw through here, so what the user sees while editing is what ends up
 * in the documents.
 */

/** Paint order by type; the sort is stable, so equal types keep list order. */
export const ANNOTATION_DRAW_ORDER: Readonly<Record<string, number>> = {
  blur: 0,
  highlight: 1,
  rect: 2,
  text: 3,
  callout: 4,
  arrow: 5,
};

export function inDrawingOrder(annotations: readonly Annotation[]): Annotation[] {
  const rank = (annotation: Annotation) => ANNOTATION_DRAW_ORDER[annotation.type] ?? 0;
  return annotations.slice().sort((a, b) => rank(a) - rank(b));
}

export const TEXT_LINE_HEIGHT = 1.2;
/** Margin of a text's background box around the text. */
export const TEXT_BACKGROUND_PADDING = 2;
export const CALLOUT_RING_WIDTH = 2;
export const CALLOUT_LABEL_FONT = `bold ${Math.round(CALLOUT_RADIUS * 1.2)}px sans-serif`;
export const ARROW_HEAD_LENGTH = 14;
export const HIGHLIGHT_OPACITY = 0.3;

/** A region with signed sizes as its left and top edge and its extent. */
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function normalizedBox(x: number, y: number, width = 0, height = 0): Box {
  return { left: Math.min(x, x + width), top: Math.min(y, y + height), width: Math.abs(width), height: Math.abs(height) };
}

export function textFontSize(annotation: TextAnnotation): number {
  return annotation.fontSize ?? TEXT_FALLBACK_FONT_SIZE;
}

export function textFontOf(annotation: TextAnnotation): string {
  return canvasFont(textFontSize(annotation), annotation.fontFamily || "sans-serif");
}

export function textLines(annotation: TextAnnotation): string[] {
  return (annotation.text ?? "").split("\n");
}

let measuringContext: CanvasRenderingContext2D | null | undefined;

function measuring(): CanvasRenderingContext2D | null {
  if (measuringContext === undefined) {
    measuringContext = newCanvas(1, 1)?.[1] ?? null;
  }
  return measuringContext;
}

/** Width of each line in the text's font; an estimate where the page cannot measure (tests without a canvas). */
function lineWidths(annotation: TextAnnotation, context: CanvasRenderingContext2D | null): number[] {
  const lines = textLines(annotation);
  const size = textFontSize(annotation);
  if (!context) return lines.map((line) => line.length * size * 0.6);
  context.save();
  context.font = textFontOf(annotation);
  const widths = lines.map((line) => context.measureText(line).width);
  context.restore();
  return widths;
}

/** The area the text's lines take, from its top-left corner (x, y). */
export function measureTextBlock(annotation: TextAnnotation, context = measuring()): { width: number; height: number } {
  const widths = lineWidths(annotation, context);
  return {
    width: Math.max(0, ...widths),
    height: TEXT_LINE_HEIGHT * textFontSize(annotation) * widths.length,
  };
}

/**
 * The area an annotation paints on, its line widths, the arrow's head and a
 * text's background box included; none for a type outside the six.
 */
function paintedBounds(annotation: Annotation): Box | null {
  const grown = (box: Box, margin: number): Box => ({
    left: box.left - margin,
    top: box.top - margin,
    width: box.width + 2 * margin,
    height: box.height + 2 * margin,
  });
  switch (annotation.type) {
    case "blur":
    case "highlight":
      return normalizedBox(annotation.x, annotation.y, annotation.width, annotation.height);
    case "rect":
      return grown(
        normalizedBox(annotation.x, annotation.y, annotation.width, annotation.height),
        (annotation.strokeWidth ?? DEFAULT_STROKE_WIDTH) / 2,
      );
    case "arrow": {
      const tipX = annotation.endX ?? annotation.x;
      const tipY = annotation.endY ?? annotation.y;
      const shaft = normalizedBox(annotation.x, annotation.y, tipX - annotation.x, tipY - annotation.y);
      return grown(shaft, ARROW_HEAD_LENGTH + (annotation.strokeWidth ?? DEFAULT_STROKE_WIDTH) / 2);
    }
    case "callout":
      return grown(normalizedBox(annotation.x, annotation.y), CALLOUT_RADIUS + CALLOUT_RING_WIDTH / 2);
    case "text": {
      const { width, height } = measureTextBlock(annotation);
      const box = { left: annotation.x, top: annotation.y, width, height };
      return annotation.backgroundColor ? grown(box, TEXT_BACKGROUND_PADDING) : box;
    }
    default:
      return null;
  }
}

/**
 * Whether any of the annotation lies on a width × height image. One wholly
 * outside (a crop narrowed past it) stays in the list, so it comes back when
 * the crop widens again, but nothing draws it or lets it be picked.
 */
export function isOnImage(annotation: Annotation, width: number, height: number): boolean {
  const box = paintedBounds(annotation);
  if (!box) return false;
  return box.left < width && box.left + box.width > 0 && box.top < height && box.top + box.height > 0;
}

/** The annotations that show on a width × height image, in list order. */
export function annotationsOnImage(annotations: readonly Annotation[], width: number, height: number): Annotation[] {
  return annotations.filter((annotation) => isOnImage(annotation, width, height));
}

function roundedRectPath(context: CanvasRenderingContext2D, box: Box, radius: number): void {
  const r = Math.max(0, Math.min(radius, box.width / 2, box.height / 2));
  const { left, top, width, height } = box;
  context.beginPath();
  context.moveTo(left + r, top);
  context.arcTo(left + width, top, left + width, top + height, r);
  context.arcTo(left + width, top + height, left, top + height, r);
  context.arcTo(left, top + height, left, top, r);
  context.arcTo(left, top, left + width, top, r);
  context.closePath();
}

/** The path of a rect annotation's outline, for drawing and for hit testing. */
export function rectOutlinePath(context: CanvasRenderingContext2D, x: number, y: number, width = 0, height = 0): void {
  roundedRectPath(context, normalizedBox(x, y, width, height), RECT_CORNER_RADIUS);
}

/** The three points of an arrow head: one barb, the tip, the other barb. */
export function arrowHeadPoints(x: number, y: number, tipX: number, tipY: number): [number, number][] {
  const angle = Math.atan2(tipY - y, tipX - x);
  const barb = (offset: number): [number, number] => [
    tipX - ARROW_HEAD_LENGTH * Math.cos(angle + offset),
    tipY - ARROW_HEAD_LENGTH * Math.sin(angle + offset),
  ];
  return [barb(-Math.PI / 6), [tipX, tipY], barb(Math.PI / 6)];
}

/**
 * A canvas of the given size with its 2D context; none where the page offers
 * no context. A worker has no document: there it is an offscreen canvas,
 * which takes every call the drawing makes on the window's kind. One made
 * to be `readBack` is drawn in memory rather than by the web view's GL:
 * copies come out the same there, pixel for pixel, and give their pixels up
 * several times faster, but lines, text and filters come out a shade
 * different.
 */
export function newCanvas(width: number, height: number, readBack = false): [HTMLCanvasElement, CanvasRenderingContext2D] | null {
  const settings: CanvasRenderingContext2DSettings = { willReadFrequently: readBack };
  if (typeof document === "undefined") {
    if (typeof OffscreenCanvas === "undefined") return null;
    const offscreen = new OffscreenCanvas(width, height);
    const context = offscreen.getContext("2d", settings);
    return context ? [offscreen as unknown as HTMLCanvasElement, context as unknown as CanvasRenderingContext2D] : null;
  }
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d", settings);
  return context ? [canvas, context] : null;
}

/**
 * Gives a canvas's pixels back at once rather than when the collector comes
 * round to it: a full-size picture's canvases hold tens of megabytes, and a
 * web view drawing with software GL keeps them in its own process.
 */
export function releaseCanvas(canvas: { width: number; height: number } | null | undefined): void {
  if (!canvas) return;
  canvas.width = 0;
  canvas.height = 0;
}

function sourceSize(source: CanvasImageSource): { width: number; height: number } {
  // A worker has neither element type.
  if (typeof HTMLImageElement !== "undefined" && source instanceof HTMLImageElement) {
    return { width: source.naturalWidth, height: source.naturalHeight };
  }
  if (typeof HTMLVideoElement !== "undefined" && source instanceof HTMLVideoElement) {
    return { width: source.videoWidth, height: source.videoHeight };
  }
  const { width, height } = source as { width: unknown; height: unknown };
  return typeof width === "number" && typeof height === "number" ? { width, height } : { width: Infinity, height: Infinity };
}

/**
 * Draws a rectangle of the source into a rectangle of the context, with the
 * part of it outside the source left out and the destination cut in the
 * same proportion, as drawing an image element does. The web view draws
 * nothing at all from a canvas or a decoded bitmap whose rectangle reaches
 * outside it, so the renderer clips for itself.
 */
export function drawClipped(
  context: CanvasRenderingContext2D,
  source: CanvasImageSource,
  [sx, sy, sw, sh]: readonly [number, number, number, number],
  [dx, dy, dw, dh]: readonly [number, number, number, number],
): void {
  const size = sourceSize(source);
  const left = Math.max(sx, 0);
  const top = Math.max(sy, 0);
  const right = Math.min(sx + sw, size.width);
  const bottom = Math.min(sy + sh, size.height);
  if (!(right > left && bottom > top)) return;
  const scaleX = dw / sw;
  const scaleY = dh / sh;
  context.drawImage(
    source,
    left,
    top,
    right - left,
    bottom - top,
    dx + (left - sx) * scaleX,
    dy + (top - sy) * scaleY,
    (right - left) * scaleX,
    (bottom - top) * scaleY,
  );
}

/**
 * The region of the image in blocks of about 16 px, blurred twice (30 px and
 * 15 px) over the blocks so the edges keep hard blocks and the middle is
 * smooth. None for a region under one pixel or without a drawing context.
 */
export function pixelateRegion(
  image: CanvasImageSource,
  x: number,
  y: number,
  width: number,
  height: number,
): HTMLCanvasElement | null {
  if (width < 1 || height < 1) return null;
  const small = newCanvas(
    Math.max(1, Math.round(width / PIXELATE_BLOCK_SIZE)),
    Math.max(1, Math.round(height / PIXELATE_BLOCK_SIZE)),
  );
  const blocks = newCanvas(width, height);
  const blurred = newCanvas(width, height);
  if (!small || !blocks || !blurred) return null;
  const [smallCanvas, smallContext] = small;
  const [blocksCanvas, blocksContext] = blocks;
  const [blurredCanvas, blurredContext] = blurred;

  smallContext.imageSmoothingEnabled = false;
  drawClipped(smallContext, image, [x, y, width, height], [0, 0, smallCanvas.width, smallCanvas.height]);
  blocksContext.imageSmoothingEnabled = false;
  blocksContext.drawImage(smallCanvas, 0, 0, blocksCanvas.width, blocksCanvas.height);

  if (drawsFilters()) {
    blurredContext.filter = `blur(${BLUR_RADIUS_PX}px)`;
    blurredContext.drawImage(blocksCanvas, 0, 0);
    blocksContext.filter = `blur(${BLUR_RADIUS_PX / 2}px)`;
    blocksContext.drawImage(blurredCanvas, 0, 0);
    blocksContext.filter = "none";
  } else if (!blurOverInPixels(blocksCanvas, blocksContext)) {
    return null;
  }
  releaseCanvas(smallCanvas);
  releaseCanvas(blurredCanvas);
  return blocksCanvas;
}

/** The side of the probe that tells whether filters draw, in pixels. */
const PROBE_SIDE = 8;
let filtersDraw: boolean | undefined;

/**
 * Whether this thread's canvases draw filters. Some web views keep the
 * property and draw nothing through it, so reading it back tells nothing:
 * a sharp edge is drawn through a small blur and the pixel past it read.
 * Asked once per thread (the window's and each worker's have their own).
 */
export function drawsFilters(): boolean {
  filtersDraw ??= probeFilters();
  return filtersDraw;
}

function probeFilters(): boolean {
  const source = newCanvas(PROBE_SIDE, PROBE_SIDE);
  const target = newCanvas(PROBE_SIDE, PROBE_SIDE, true);
  if (!source || !target || !("filter" in target[1])) return false;
  const [sourceCanvas, sourceContext] = source;
  const [targetCanvas, targetContext] = target;
  sourceContext.fillStyle = "#000000";
  sourceContext.fillRect(0, 0, PROBE_SIDE / 2, PROBE_SIDE);
  targetContext.filter = "blur(2px)";
  targetContext.drawImage(sourceCanvas, 0, 0);
  targetContext.filter = "none";
  const pastEdge = targetContext.getImageData(PROBE_SIDE / 2, PROBE_SIDE / 2, 1, 1).data[3];
  releaseCanvas(sourceCanvas);
  releaseCanvas(targetCanvas);
  return pastEdge > 0;
}

/**
 * Pixels of the region taken together for the blur worked out on pixels: a
 * Gaussian of 30 px hardly differs from one worked out on every pixel, at a
 * sixteenth of the work.
 */
const BLUR_SAMPLE_STEP = 4;

/**
 * What the two filter passes draw, worked out on the pixels where filters do
 * not draw: the blocks blurred by `BLUR_RADIUS_PX` and then by half of it,
 * each within the region, drawn over the blocks.
 */
function blurOverInPixels(blocksCanvas: HTMLCanvasElement, blocksContext: CanvasRenderingContext2D): boolean {
  const { width, height } = blocksCanvas;
  const step = BLUR_SAMPLE_STEP;
  const sampled = newCanvas(Math.ceil(width / step), Math.ceil(height / step));
  if (!sampled) return false;
  const [sampledCanvas, sampledContext] = sampled;
  const values = premultipliedMeans(blocksContext.getImageData(0, 0, width, height).data, width, height, step);
  blurPremultiplied(values, sampledCanvas.width, sampledCanvas.height, BLUR_RADIUS_PX / step);
  blurPremultiplied(values, sampledCanvas.width, sampledCanvas.height, BLUR_RADIUS_PX / 2 / step);
  const blurred = sampledContext.createImageData(sampledCanvas.width, sampledCanvas.height);
  unpremultipliedInto(values, blurred.data);
  sampledContext.putImageData(blurred, 0, 0);
  blocksContext.imageSmoothingEnabled = true;
  blocksContext.drawImage(sampledCanvas, 0, 0, sampledCanvas.width * step, sampledCanvas.height * step);
  blocksContext.imageSmoothingEnabled = false;
  releaseCanvas(sampledCanvas);
  return true;
}

/** Where a blur annotation's pixelated region comes from: computed now, or kept by the caller. */
export type BlurRegionSource = (box: Box) => CanvasImageSource | null;

/**
 * Draws one annotation. Fields the record lacks take the fallbacks of the
 * drawing (missing sizes count as 0); types outside the six draw nothing.
 */
export function drawAnnotation(context: CanvasRenderingContext2D, annotation: Annotation, blurRegion: BlurRegionSource): void {
  context.save();
  try {
    switch (annotation.type) {
      case "blur": {
        const box = normalizedBox(annotation.x, annotation.y, annotation.width, annotation.height);
        const region = blurRegion(box);
        if (region) context.drawImage(region, box.left, box.top);
        break;
      }
      case "highlight":
        context.globalAlpha = HIGHLIGHT_OPACITY;
        context.fillStyle = annotation.color || DEFAULT_HIGHLIGHT_COLOR;
        context.fillRect(annotation.x, annotation.y, annotation.width ?? 0, annotation.height ?? 0);
        break;
      case "rect":
        context.strokeStyle = annotation.color || DEFAULT_ANNOTATION_COLOR;
        context.lineWidth = annotation.strokeWidth ?? DEFAULT_STROKE_WIDTH;
        rectOutlinePath(context, annotation.x, annotation.y, annotation.width, annotation.height);
        context.stroke();
        break;
      case "text":
        drawText(context, annotation);
        break;
      case "callout":
        context.beginPath();
        context.arc(annotation.x, annotation.y, CALLOUT_RADIUS, 0, Math.PI * 2);
        context.fillStyle = annotation.color || DEFAULT_ANNOTATION_COLOR;
        context.fill();
        context.strokeStyle = "#FFFFFF";
        context.lineWidth = CALLOUT_RING_WIDTH;
        context.stroke();
        context.fillStyle = "#FFFFFF";
        context.font = CALLOUT_LABEL_FONT;
        context.textAlign = "center";
        context.textBaseline = "middle";
        context.fillText(annotation.number === undefined ? "" : String(annotation.number), annotation.x, annotation.y);
        break;
      case "arrow": {
        const tipX = annotation.endX ?? annotation.x;
        const tipY = annotation.endY ?? annotation.y;
        context.strokeStyle = annotation.color || DEFAULT_ANNOTATION_COLOR;
        context.lineWidth = annotation.strokeWidth ?? DEFAULT_STROKE_WIDTH;
        context.lineCap = "round";
        context.lineJoin = "round";
        context.beginPath();
        context.moveTo(annotation.x, annotation.y);
        context.lineTo(tipX, tipY);
        context.stroke();
        const [first, tip, last] = arrowHeadPoints(annotation.x, annotation.y, tipX, tipY);
        context.beginPath();
        context.moveTo(...first);
        context.lineTo(...tip);
        context.lineTo(...last);
        context.stroke();
        break;
      }
    }
  } finally {
    context.restore();
  }
}

function drawText(context: CanvasRenderingContext2D, annotation: TextAnnotation): void {
  const size = textFontSize(annotation);
  const lines = textLines(annotation);
  context.font = textFontOf(annotation);
  if (annotation.backgroundColor) {
    const { width, height } = measureTextBlock(annotation, context);
    context.fillStyle = annotation.backgroundColor;
    context.fillRect(
      annotation.x - TEXT_BACKGROUND_PADDING,
      annotation.y - TEXT_BACKGROUND_PADDING,
      width + 2 * TEXT_BACKGROUND_PADDING,
      height + 2 * TEXT_BACKGROUND_PADDING,
    );
  }
  context.fillStyle = annotation.color || DEFAULT_ANNOTATION_COLOR;
  context.textBaseline = "top";
  context.textAlign = "left";
  lines.forEach((line, index) => context.fillText(line, annotation.x, annotation.y + index * TEXT_LINE_HEIGHT * size));
}
