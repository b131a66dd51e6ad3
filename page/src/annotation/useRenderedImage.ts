import { useEffect, useState } from "react";
import { concurrencyLimit, type Limiter } from "@/services/concurrencyLimit";
import { getScreenshotDataUrl, readScreenshotBytes } from "@/services/screenshotCache";
import { annotationsOnImage } from "./annotationDrawing";
import { type Annotation, type CropRect, cropPixelBox, offsetAnnotationsByCrop } from "@/model/annotation";
import { drawAnnotations, loadImage, renderStepImage, shrinkToCover, THUMBNAIL_BOX } from "./stepImageRenderer";
import { canDrawOffscreen } from "./thumbnailDrawing";
import { drawThumbnailOffThread } from "./thumbnailOffThread";

type Picture = (
  sessionId: string,
  imageId: string,
  annotations: Annotation[] | undefined,
  crop: CropRect | undefined,
) => Promise<string>;

/** How a hook makes its picture: the drawing, when it may start, and the pictures it keeps once made. */
interface Rendering {
  picture: Picture;
  turns: Limiter;
  made?: MadePictures;
}

/**
 * Pictures already made, by their inputs, so a row that comes back on the
 * page shows its picture at once instead of drawing it again. Bounded by
 * count; an object URL that drops out is released.
 */
interface MadePictures {
  entries: Map<string, string>;
  limit: number;
}

function remembered(made: MadePictures | undefined, key: string): string {
  return made?.entries.get(key) ?? "";
}

function remember(made: MadePictures | undefined, key: string, picture: string): void {
  if (!made) return;
  made.entries.delete(key);
  made.entries.set(key, picture);
  for (const [oldest, url] of made.entries) {
    if (made.entries.size <= made.limit) break;
    made.entries.delete(oldest);
    if (url.startsWith("blob:")) URL.revokeObjectURL(url);
  }
}

/**
 * Runs one rendering per distinct input and shows its result; "" for no
 * image. The inputs are compared as JSON, so a list or crop rebuilt with the
 * same content starts no new decoding. Only the latest run sets the result,
 * and the previous picture stays until the new one is ready.
 */
function useImageRendering(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations: Annotation[] | undefined,
  crop: CropRect | null | undefined,
  { picture, turns, made }: Rendering,
  mayDraw = true,
): string {
  const annotationKey = annotations && annotations.length > 0 ? JSON.stringify(annotations) : "";
  const cropKey = crop ? JSON.stringify(crop) : "";
  const key = sessionId && imageId ? JSON.stringify([sessionId, imageId, annotationKey, cropKey]) : "";
  const [result, setResult] = useState(() => remembered(made, key));

  useEffect(() => {
    if (!sessionId || !imageId) {
      setResult("");
      return;
    }
    const ready = remembered(made, key);
    if (ready) {
      setResult(ready);
      return;
    }
    if (!mayDraw) return;
    let current = true;
    const list = annotationKey ? (JSON.parse(annotationKey) as Annotation[]) : undefined;
    const cropRect = cropKey ? (JSON.parse(cropKey) as CropRect) : undefined;
    turns(() => picture(sessionId, imageId, list, cropRect)).then(
      (output) => {
        remember(made, key, output);
        if (current) setResult(output);
      },
      () => current && setResult(""),
    );
    return () => {
      current = false;
    };
    // The rendering's parts are module-level, fixed per hook; the key names the rest.
  }, [sessionId, imageId, annotationKey, cropKey, key, picture, turns, made, mayDraw]);

  return result;
}

/** A picture made from the screenshot's cached data URL. */
function fromScreenshot(
  keep: boolean,
  render: (screenshot: string, annotations: Annotation[] | undefined, crop: CropRect | undefined) => Promise<string>,
): Picture {
  return (sessionId, imageId, annotations, crop) =>
    getScreenshotDataUrl(sessionId, imageId, { keep }).then((shot) => render(shot, annotations, crop));
}

const atOnce: Limiter = (task) => task();

const CROPPED_AND_ANNOTATED: Rendering = {
  picture: fromScreenshot(true, (screenshot, annotations, crop) => renderStepImage(screenshot, annotations, crop)),
  turns: atOnce,
};

// Drawn at the size they are shown, from the file's bytes, in a worker: a
// manual of hundreds of steps opens without the window decoding and
// encoding a full-size picture per row. Where no offscreen drawing exists,
// the page draws the full picture and shrinks it, without keeping the
// screenshot's text, since only the small picture is shown.
const thumbnailPicture: Picture = (sessionId, imageId, annotations, crop) => {
  if (!canDrawOffscreen()) {
    return getScreenshotDataUrl(sessionId, imageId, { keep: false }).then(async (shot) =>
      shrinkToCover(await renderStepImage(shot, annotations, crop), THUMBNAIL_BOX),
    );
  }
  return readScreenshotBytes(sessionId, imageId)
    .then((png) => drawThumbnailOffThread(png, annotations, crop, THUMBNAIL_BOX))
    .then((thumbnail) => URL.createObjectURL(thumbnail));
};

// A few screenshots in flight at once: enough to keep the worker busy, few
// enough that a long list does not read every file at once. Every row of the
// largest manual keeps its thumbnail, a few tens of kilobytes each.
const THUMBNAIL: Rendering = {
  picture: thumbnailPicture,
  turns: concurrencyLimit(3),
  made: { entries: new Map(), limit: 2000 },
};

// Only what shows inside the crop is drawn on the whole screenshot: an
// annotation the crop has left outside shows nowhere until the crop takes it
// in again.
const UNCROPPED_ANNOTATED: Rendering = {
  picture: fromScreenshot(true, async (screenshot, annotations, crop) => {
    if (!annotations || annotations.length === 0) return screenshot;
    const image = await loadImage(screenshot);
    const W = image.naturalWidth;
    const H = image.naturalHeight;
    const cut = crop ? cropPixelBox(crop, W, H) : { width: W, height: H };
    const moved = offsetAnnotationsByCrop(annotationsOnImage(annotations, cut.width, cut.height), crop, W, H);
    return drawAnnotations(screenshot, moved);
  }),
  turns: atOnce,
};

/** The step image cropped and annotated, for thumbnails, previews and the dialog's backgrounds. */
export function useRenderedImage(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations?: Annotation[],
  crop?: CropRect | null,
): string {
  return useImageRendering(sessionId, imageId, annotations, crop, CROPPED_AND_ANNOTATED);
}

/**
 * The same picture scaled down to thumbnail size, for lists that show many
 * at once. One made before shows at once; a new one is drawn only while
 * `mayDraw` holds (a row out of view waits until it comes near).
 */
export function useRenderedThumbnail(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations?: Annotation[],
  crop?: CropRect | null,
  mayDraw = true,
): string {
  return useImageRendering(sessionId, imageId, annotations, crop, THUMBNAIL, mayDraw);
}

/** The whole screenshot with the annotations drawn where they lie inside the crop. */
export function useUncroppedAnnotatedImage(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations?: Annotation[],
  crop?: CropRect | null,
): string {
  return useImageRendering(sessionId, imageId, annotations, crop, UNCROPPED_ANNOTATED);
}
