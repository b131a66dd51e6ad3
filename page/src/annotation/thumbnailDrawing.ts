import { annotationsOnImage, type Box, drawAnnotation, drawClipped, inDrawingOrder } from "./annotationDrawing";
import { type Annotation, type CropRect, cropPixelBox, PIXELATE_BLOCK_SIZE } from "@/model/annotation";
import { coverSize } from "./stepImageRenderer";

/**
 * A step image drawn straight at thumbnail size: the crop's cut-out scaled
 * down to cover the box, with the annotations drawn over it at that scale.
 * It never makes the full-size picture or its PNG, and it needs only
 * createImageBitmap and OffscreenCanvas, so a worker can draw it.
 */

export interface ThumbnailBox {
  width: number;
  height: number;
}

type Rect = { left: number; top: number; width: number; height: number };

/** Whether this context can draw thumbnails without a document. */
export function canDrawOffscreen(): boolean {
  return typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap === "function";
}

/**
 * The part of a `fullWidth` x `fullHeight` screenshot the thumbnail shows
 * (the crop, or all of it when there is none or it is under a pixel), and the
 * size it is drawn at: scaled down to cover the box, never up.
 */
export function thumbnailGeometry(
  fullWidth: number,
  fullHeight: number,
  crop: CropRect | null | undefined,
  box: ThumbnailBox,
): { cut: Rect; size: { width: number; height: number } } {
  const cropped = crop ? cropPixelBox(crop, fullWidth, fullHeight) : null;
  const cut = cropped && cropped.width >= 1 && cropped.height >= 1 ? cropped : { left: 0, top: 0, width: fullWidth, height: fullHeight };
  return { cut, size: coverSize(cut.width, cut.height, box) ?? { width: cut.width, height: cut.height } };
}

// The annotation drawing speaks the window's 2D context; an offscreen one
// offers every call it makes.
const asContext = (context: OffscreenCanvasRenderingContext2D) => context as unknown as CanvasRenderingContext2D;

function offscreen(width: number, height: number): [OffscreenCanvas, OffscreenCanvasRenderingContext2D] {
  const canvas = new OffscreenCanvas(Math.max(1, Math.round(width)), Math.max(1, Math.round(height)));
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D drawing context for the thumbnail");
  return [canvas, context];
}

/**
 * A blur region at thumbnail scale: the same blocks as the full picture's
 * (one per 16 px of it), taken from the scaled cut-out and stretched back
 * smoothly, which at this size reads as the full picture's blur does.
 */
function blurredRegion(base: OffscreenCanvas, scaleX: number, scaleY: number, box: Box): OffscreenCanvas | null {
  if (box.width < 1 || box.height < 1) return null;
  const [blocks, blocksContext] = offscreen(box.width / PIXELATE_BLOCK_SIZE, box.height / PIXELATE_BLOCK_SIZE);
  drawClipped(
    asContext(blocksContext),
    base,
    [box.left * scaleX, box.top * scaleY, box.width * scaleX, box.height * scaleY],
    [0, 0, blocks.width, blocks.height],
  );
  // In the picture's own pixels, as the annotation drawing places it under the scale.
  const [region, regionContext] = offscreen(box.width, box.height);
  regionContext.imageSmoothingQuality = "high";
  regionContext.drawImage(blocks, 0, 0, region.width, region.height);
  return region;
}

/** The thumbnail of a PNG screenshot, as PNG. */
export async function drawThumbnail(
  png: Blob,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  box: ThumbnailBox,
): Promise<Blob> {
  const picture = await createImageBitmap(png);
  try {
    const { cut, size } = thumbnailGeometry(picture.width, picture.height, crop, box);
    const [base, baseContext] = offscreen(size.width, size.height);
    baseContext.imageSmoothingQuality = "high";
    drawClipped(asContext(baseContext), picture, [cut.left, cut.top, cut.width, cut.height], [0, 0, base.width, base.height]);
    const shown = annotations && annotations.length > 0 ? annotationsOnImage(annotations, cut.width, cut.height) : [];
    if (shown.length === 0) return await base.convertToBlob({ type: "image/png" });

    const scaleX = base.width / cut.width;
    const scaleY = base.height / cut.height;
    const [canvas, context] = offscreen(base.width, base.height);
    context.drawImage(base, 0, 0);
    context.scale(scaleX, scaleY);
    for (const annotation of inDrawingOrder(shown)) {
      drawAnnotation(asContext(context), annotation, (region) => blurredRegion(base, scaleX, scaleY, region));
    }
    return await canvas.convertToBlob({ type: "image/png" });
  } finally {
    picture.close();
  }
}
