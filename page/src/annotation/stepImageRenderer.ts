import {
  annotationsOnImage,
  type Box,
  drawAnnotation,
  drawClipped,
  inDrawingOrder,
  newCanvas,
  pixelateRegion,
  releaseCanvas,
} from "./annotationDrawing";
import { type Annotation, type CropRect, cropPixelBox } from "@/model/annotation";
import { dataUrlBytes } from "@/model/imageGeometry";
import { addStageTime, type StageTimes } from "@/services/stageTimes";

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

/**
 * The step image drawn in one pass: the crop's cut-out, then the annotations
 * over it, from one decoded picture. Null when nothing changes (no crop or
 * one under a pixel, and no annotation on the picture), so the caller keeps
 * its input as it was. Doing both on canvases saves the decode and PNG
 * encode that a cut-out handed from the crop to the annotations would cost.
 */
function drawStepImage(
  picture: CanvasImageSource,
  fullWidth: number,
  fullHeight: number,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
): HTMLCanvasElement | null {
  let source: CanvasImageSource = picture;
  let width = fullWidth;
  let height = fullHeight;
  let cutOut: HTMLCanvasElement | null = null;
  if (crop) {
    const box = cropPixelBox(crop, fullWidth, fullHeight);
    // A cut-out with nothing drawn on it is only a copy: it is drawn where
    // it reads back fastest, with the same pixels.
    const onlyCopied = !annotations || annotationsOnImage(annotations, box.width, box.height).length === 0;
    const drawing = box.width >= 1 && box.height >= 1 ? newCanvas(box.width, box.height, onlyCopied) : null;
    if (drawing) {
      const [canvas, context] = drawing;
      // Not clamped: a part outside the screenshot stays transparent.
      drawClipped(context, picture, [box.left, box.top, box.width, box.height], [0, 0, box.width, box.height]);
      [source, width, height, cutOut] = [canvas, box.width, box.height, canvas];
    }
  }
  const shown = annotations && annotations.length > 0 ? annotationsOnImage(annotations, width, height) : [];
  if (shown.length === 0) return cutOut;
  const drawing = newCanvas(width, height);
  if (!drawing) return cutOut;
  const [canvas, context] = drawing;
  context.drawImage(source, 0, 0);
  // Blur regions come from the cut-out itself, so annotations painted
  // earlier never bleed into them.
  const regions: (HTMLCanvasElement | null)[] = [];
  const blurRegion = (box: Box) => {
    const region = pixelateRegion(source, box.left, box.top, box.width, box.height);
    regions.push(region);
    return region;
  };
  for (const annotation of inDrawingOrder(shown)) drawAnnotation(context, annotation, blurRegion);
  for (const region of regions) releaseCanvas(region);
  releaseCanvas(cutOut);
  return canvas;
}

/** Whether a crop or an annotation changes the picture from the file's own. */
export const hasDrawing = (annotations: readonly Annotation[] | undefined, crop: CropRect | null | undefined) =>
  Boolean(crop) || (annotations !== undefined && annotations.length > 0);

/**
 * The step image as a PNG data URL: the crop's cut-out, then the annotations
 * drawn on it. Annotations wholly outside the picture are left out; the
 * input comes back as it was when nothing is drawn (no crop, one under a
 * pixel either way, no annotation on the picture, no drawing context).
 */
export async function renderStepImage(
  imageUrl: string,
  annotations?: readonly Annotation[],
  crop?: CropRect | null,
): Promise<string> {
  if (!hasDrawing(annotations, crop)) return imageUrl;
  const image = await loadImage(imageUrl);
  const canvas = drawStepImage(image, image.naturalWidth, image.naturalHeight, annotations, crop);
  return canvas ? canvas.toDataURL("image/png") : imageUrl;
}

/** The crop's cut-out alone. */
export function applyCropRect(imageUrl: string, crop: CropRect): Promise<string> {
  return renderStepImage(imageUrl, undefined, crop);
}

/** The annotations alone, painted by type and then list order over the whole picture. */
export function drawAnnotations(imageUrl: string, annotations: readonly Annotation[]): Promise<string> {
  return renderStepImage(imageUrl, annotations);
}

function encodePng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => {
      if (!blob) return reject(new Error("the step image could not be encoded"));
      blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), reject);
    }, "image/png");
  });
}

/**
 * The same step image from and to PNG bytes, as the documents embed it: no
 * Base64 text on either side. The input bytes come back themselves when
 * nothing is drawn on them.
 */
export async function renderStepImageBytes(
  png: Uint8Array,
  annotations?: readonly Annotation[],
  crop?: CropRect | null,
): Promise<Uint8Array> {
  const canvas = await drawnFromBytes(png, annotations, crop);
  return canvas ? encodePng(canvas) : png;
}

/**
 * The step image's drawn pixels, for a caller that writes the file itself
 * (the web view's own PNG always carries an alpha channel); null when
 * nothing is drawn, so the screenshot's own bytes stand.
 */
export async function renderStepImagePixels(
  png: Uint8Array,
  annotations?: readonly Annotation[],
  crop?: CropRect | null,
  times?: StageTimes,
): Promise<ImageData | null> {
  // A context made to be read back (willReadFrequently) gives its pixels up
  // several times faster, but draws lines and text a shade differently from
  // the window's, and the documents show the picture the window shows.
  const canvas = await drawnFromBytes(png, annotations, crop, times);
  const since = performance.now();
  const pixels = canvas?.getContext("2d")?.getImageData(0, 0, canvas.width, canvas.height) ?? null;
  releaseCanvas(canvas);
  addStageTime(times, "read back", since);
  return pixels;
}

async function drawnFromBytes(
  png: Uint8Array,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  times?: StageTimes,
): Promise<HTMLCanvasElement | null> {
  if (!hasDrawing(annotations, crop)) return null;
  let since = performance.now();
  const bitmap = await createImageBitmap(new Blob([png as BlobPart], { type: "image/png" }));
  since = addStageTime(times, "decode", since);
  try {
    return drawStepImage(bitmap, bitmap.width, bitmap.height, annotations, crop);
  } finally {
    bitmap.close();
    addStageTime(times, "draw", since);
  }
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
