import { useEffect, useState } from "react";
import { concurrencyLimit, type Limiter } from "@/services/concurrencyLimit";
import { getScreenshotDataUrl } from "@/services/screenshotCache";
import { annotationsOnImage } from "./annotationDrawing";
import { type Annotation, type CropRect, cropPixelBox, offsetAnnotationsByCrop } from "@/model/annotation";
import { drawAnnotations, loadImage, renderStepImage, shrinkToCover, THUMBNAIL_BOX } from "./stepImageRenderer";

type Render = (screenshot: string, annotations: Annotation[] | undefined, crop: CropRect | undefined) => Promise<string>;

/** How a hook makes its picture: the drawing, when it may start, and whether the screenshot stays cached. */
interface Rendering {
  render: Render;
  turns: Limiter;
  keepScreenshot: boolean;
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
  { render, turns, keepScreenshot }: Rendering,
): string {
  const [result, setResult] = useState("");
  const annotationKey = annotations && annotations.length > 0 ? JSON.stringify(annotations) : "";
  const cropKey = crop ? JSON.stringify(crop) : "";

  useEffect(() => {
    if (!sessionId || !imageId) {
      setResult("");
      return;
    }
    let current = true;
    const list = annotationKey ? (JSON.parse(annotationKey) as Annotation[]) : undefined;
    const cropRect = cropKey ? (JSON.parse(cropKey) as CropRect) : undefined;
    const rendering = () =>
      getScreenshotDataUrl(sessionId, imageId, { keep: keepScreenshot }).then((shot) => render(shot, list, cropRect));
    turns(rendering).then(
      (output) => current && setResult(output),
      () => current && setResult(""),
    );
    return () => {
      current = false;
    };
    // The rendering's parts are module-level, fixed per hook.
  }, [sessionId, imageId, annotationKey, cropKey, render, turns, keepScreenshot]);

  return result;
}

const atOnce: Limiter = (task) => task();

const CROPPED_AND_ANNOTATED: Rendering = {
  render: (screenshot, annotations, crop) => renderStepImage(screenshot, annotations, crop),
  turns: atOnce,
  keepScreenshot: true,
};

// A list of fifty thumbnails would otherwise read and decode fifty whole
// screenshots at once, for a moment some 20 MB each, and keep their texts
// in the cache though only the small pictures are shown.
const THUMBNAIL: Rendering = {
  render: async (screenshot, annotations, crop) =>
    shrinkToCover(await renderStepImage(screenshot, annotations, crop), THUMBNAIL_BOX),
  turns: concurrencyLimit(2),
  keepScreenshot: false,
};

// Only what shows inside the crop is drawn on the whole screenshot: an
// annotation the crop has left outside shows nowhere until the crop takes it
// in again.
const UNCROPPED_ANNOTATED: Rendering = {
  render: async (screenshot, annotations, crop) => {
    if (!annotations || annotations.length === 0) return screenshot;
    const image = await loadImage(screenshot);
    const W = image.naturalWidth;
    const H = image.naturalHeight;
    const cut = crop ? cropPixelBox(crop, W, H) : { width: W, height: H };
    const moved = offsetAnnotationsByCrop(annotationsOnImage(annotations, cut.width, cut.height), crop, W, H);
    return drawAnnotations(screenshot, moved);
  },
  turns: atOnce,
  keepScreenshot: true,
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

/** The same picture scaled down to thumbnail size, for lists that show many at once. */
export function useRenderedThumbnail(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations?: Annotation[],
  crop?: CropRect | null,
): string {
  return useImageRendering(sessionId, imageId, annotations, crop, THUMBNAIL);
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
