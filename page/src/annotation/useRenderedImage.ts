import { useEffect, useState } from "react";
import { getScreenshotDataUrl } from "@/services/screenshotCache";
import { annotationsOnImage } from "./annotationDrawing";
import { type Annotation, type CropRect, cropPixelBox, offsetAnnotationsByCrop } from "@/model/annotation";
import { drawAnnotations, loadImage, renderStepImage } from "./stepImageRenderer";

type Render = (screenshot: string, annotations: Annotation[] | undefined, crop: CropRect | undefined) => Promise<string>;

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
  render: Render,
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
    getScreenshotDataUrl(sessionId, imageId)
      .then((screenshot) => render(screenshot, list, cropRect))
      .then(
        (output) => current && setResult(output),
        () => current && setResult(""),
      );
    return () => {
      current = false;
    };
    // `render` is one of the two module-level functions below, fixed per hook.
  }, [sessionId, imageId, annotationKey, cropKey, render]);

  return result;
}

const renderCroppedAndAnnotated: Render = (screenshot, annotations, crop) =>
  renderStepImage(screenshot, annotations, crop);

// Only what shows inside the crop is drawn on the whole screenshot: an
// annotation the crop has left outside shows nowhere until the crop takes it
// in again.
const renderUncroppedAnnotated: Render = async (screenshot, annotations, crop) => {
  if (!annotations || annotations.length === 0) return screenshot;
  const image = await loadImage(screenshot);
  const W = image.naturalWidth;
  const H = image.naturalHeight;
  const cut = crop ? cropPixelBox(crop, W, H) : { width: W, height: H };
  const moved = offsetAnnotationsByCrop(annotationsOnImage(annotations, cut.width, cut.height), crop, W, H);
  return drawAnnotations(screenshot, moved);
};

/** The step image cropped and annotated, for thumbnails, previews and the dialog's backgrounds. */
export function useRenderedImage(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations?: Annotation[],
  crop?: CropRect | null,
): string {
  return useImageRendering(sessionId, imageId, annotations, crop, renderCroppedAndAnnotated);
}

/** The whole screenshot with the annotations drawn where they lie inside the crop. */
export function useUncroppedAnnotatedImage(
  sessionId: string | null | undefined,
  imageId: string | null | undefined,
  annotations?: Annotation[],
  crop?: CropRect | null,
): string {
  return useImageRendering(sessionId, imageId, annotations, crop, renderUncroppedAnnotated);
}
