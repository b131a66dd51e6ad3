import { annotationsOnImage, type Box, drawAnnotation, inDrawingOrder, newCanvas, pixelateRegion } from "./annotationDrawing";
import { type Annotation, type CropRect, cropPixelBox } from "@/model/annotation";
import { dataUrlBytes } from "@/model/imageGeometry";

/**
 * Turns a step's screenshot, its crop and its annotations into one PNG data
 * URL: the step image as the documents and every view outside the editing
 * canvas show it. Input the renderer has no need to change comes back as it
 * was, neither decoded nor encoded again.
 */

export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = (event) => reject(event);
    image.src = url;
  });
}

/** The crop's cut-out; the input itself when the crop is under one pixel either way or nothing can be drawn. */
export async function applyCropRect(imageUrl: string, crop: CropRect): Promise<string> {
  const image = await loadImage(imageUrl);
  const { left, top, width, height } = cropPixelBox(crop, image.naturalWidth, image.naturalHeight);
  if (width < 1 || height < 1) return imageUrl;
  const drawing = newCanvas(width, height);
  if (!drawing) return imageUrl;
  const [canvas, context] = drawing;
  // Not clamped: a part outside the screenshot stays transparent.
  context.drawImage(image, left, top, width, height, 0, 0, width, height);
  return canvas.toDataURL("image/png");
}

/**
 * The image with the annotations painted over it, by type and then list
 * order. Annotations wholly outside the image are left out; with none left
 * the input comes back as it was.
 */
export async function drawAnnotations(imageUrl: string, annotations: readonly Annotation[]): Promise<string> {
  if (annotations.length === 0) return imageUrl;
  const image = await loadImage(imageUrl);
  const shown = annotationsOnImage(annotations, image.naturalWidth, image.naturalHeight);
  if (shown.length === 0) return imageUrl;
  const drawing = newCanvas(image.naturalWidth, image.naturalHeight);
  if (!drawing) return imageUrl;
  const [canvas, context] = drawing;
  context.drawImage(image, 0, 0);
  // Blur regions come from the screenshot itself, so annotations painted
  // earlier never bleed into them.
  const blurRegion = (box: Box) => pixelateRegion(image, box.left, box.top, box.width, box.height);
  for (const annotation of inDrawingOrder(shown)) drawAnnotation(context, annotation, blurRegion);
  return canvas.toDataURL("image/png");
}

export async function renderStepImage(
  imageUrl: string,
  annotations?: readonly Annotation[],
  crop?: CropRect | null,
): Promise<string> {
  let image = imageUrl;
  if (crop) image = await applyCropRect(image, crop);
  if (annotations && annotations.length > 0) image = await drawAnnotations(image, annotations);
  return image;
}

/** The largest box a thumbnail fills, in pixels: the step list's, the candidates' and the picker's pictures. */
export const THUMBNAIL_BOX = { width: 320, height: 180 };

/**
 * The size an image is scaled down to so that it still covers the box, its
 * sides in the same ratio; null when it is no larger than that already.
 */
export function coverSize(
  width: number,
  height: number,
  box: { width: number; height: number },
): { width: number; height: number } | null {
  const scale = Math.max(box.width / width, box.height / height);
  if (!(scale < 1)) return null;
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

interface DecodedPicture {
  picture: CanvasImageSource;
  width: number;
  height: number;
  close: () => void;
}

/**
 * The picture of a data URL decoded into a bitmap that `close` gives back
 * at once. An image element keeps its decoded pixels until the collector
 * comes by, which after a list of thumbnails is some 8 MB per 1080p image.
 */
async function decodeToBitmap(dataUrl: string): Promise<DecodedPicture> {
  if (typeof createImageBitmap === "function") {
    const bitmap = await createImageBitmap(new Blob([dataUrlBytes(dataUrl) as BlobPart]));
    return { picture: bitmap, width: bitmap.width, height: bitmap.height, close: () => bitmap.close() };
  }
  const image = await loadImage(dataUrl);
  return { picture: image, width: image.naturalWidth, height: image.naturalHeight, close: () => {} };
}

/**
 * The image scaled down to cover the box. A thumbnail of a whole screenshot
 * would keep the full picture decoded for every row that shows one: some
 * 8 MB at 1080p against a few hundred kilobytes.
 */
export async function shrinkToCover(imageUrl: string, box: { width: number; height: number }): Promise<string> {
  const decoded = await decodeToBitmap(imageUrl);
  try {
    const size = coverSize(decoded.width, decoded.height, box);
    if (!size) return imageUrl;
    const drawing = newCanvas(size.width, size.height);
    if (!drawing) return imageUrl;
    const [canvas, context] = drawing;
    context.imageSmoothingQuality = "high";
    context.drawImage(decoded.picture, 0, 0, size.width, size.height);
    return canvas.toDataURL("image/png");
  } finally {
    decoded.close();
  }
}
