import { renderStepImagePixels } from "@/annotation/stepImageRenderer";
import type { Annotation, CropRect } from "@/model/annotation";
import type { StageTimes } from "@/services/stageTimes";
import { encodePicturePngFast } from "./picturePng";

/**
 * A step's full-size picture as the documents embed it, drawn and written in
 * one place: the crop and the annotations drawn as the window draws them,
 * then written without alpha where every pixel is opaque. Null when nothing
 * is drawn on it, so the file's own bytes stand. `times` is told how long
 * each stage took.
 */
export async function drawStepPicture(
  png: Uint8Array,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  times?: StageTimes,
): Promise<Uint8Array | null> {
  const drawn = await renderStepImagePixels(png, annotations, crop, times);
  return drawn ? encodePicturePngFast({ width: drawn.width, height: drawn.height, rgba: drawn.data }, times) : null;
}
