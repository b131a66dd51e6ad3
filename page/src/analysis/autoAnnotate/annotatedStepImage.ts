import { shiftAnnotationsForCrop } from "@/model/annotation";
import type { Step } from "@/model/manual";
import type { AutoAnnotationResult } from "../autoAnnotation";

/**
 * The step's annotations and crop once its automatic annotation is in. New
 * annotations already lie in the new crop's pixels; without any, the ones
 * the step had move with the crop, so they stay on what they marked.
 */
export function annotatedStepImage(
  step: Pick<Step, "annotations" | "cropRect">,
  result: AutoAnnotationResult,
): Pick<Step, "annotations" | "cropRect"> {
  const { crop, imageSize } = result;
  const { width: W, height: H } = imageSize;
  const cropRect =
    crop && W > 0 && H > 0 ? { x: crop.x1 / W, y: crop.y1 / H, width: (crop.x2 - crop.x1) / W, height: (crop.y2 - crop.y1) / H } : step.cropRect;
  const annotations =
    result.annotations.length > 0 ? result.annotations : shiftAnnotationsForCrop(step.annotations, step.cropRect, cropRect, W, H);
  return { annotations, cropRect };
}
