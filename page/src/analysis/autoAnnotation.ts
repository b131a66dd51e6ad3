import {
  type Annotation,
  createArrowAnnotation,
  createBlurAnnotation,
  createRectAnnotation,
  createTextAnnotation,
} from "@/model/annotation";
import type { AnnotationSettings } from "@/model/settings";
import type { Step } from "@/model/manual";
import { computeArrow, LABEL_MARGIN, placeLabel } from "./autoAnnotate/labelLayout";
import {
  createTextMeasurer,
  fitLabelText,
  LABEL_MAX_WIDTH_RATIO,
  maxLabelLines,
  type TextMeasurer,
} from "./autoAnnotate/labelText";
import { bytesToBase64, type ImageSize, readPngDimensions } from "./autoAnnotate/pngImage";
import { applyContainerCrop, type Detection, interpretDetections, parseBoxList, type PixelBox } from "./autoAnnotate/visionBoxes";
import { detectTargetBoxes, type PreviousStepImage } from "./autoAnnotate/visionRequest";
import { isSignInRefused } from "./signInRefusal";
import { readFileBytes } from "./proxy/readFileBytes";
import { isAbortError, throwIfCancelled, withRetry } from "./proxy/retry";

// Automatic annotation of one step after an analysis: where the vision model
// sees the element acted on, a crop to the dialog around it, a blur over
// personal data, a frame, the first action as a caption beside the target
// and an arrow to it. A step that cannot be annotated keeps its screenshot
// as it is; only a cancellation ends the run.

/** The step annotated just before in the same chapter; its screenshot goes with the request. */
export interface PreviousStepContext {
  imagePath: string;
  actions: string[];
}

export interface AutoAnnotationResult {
  /** Pixels of the container when cropped to it, else of the full screenshot. */
  annotations: Annotation[];
  /** The container in pixels of the full screenshot, when the picture was cropped to it. */
  crop: PixelBox | null;
  imageSize: ImageSize;
}

/** Blurs, frame, caption and arrow for a detection in a w × h picture, as the settings ask. */
export function buildAutoAnnotations(
  detection: Detection,
  settings: AnnotationSettings,
  width: number,
  height: number,
  actions: readonly string[],
  measure: TextMeasurer,
  fontSize: number,
): Annotation[] {
  const { target, piiRegions } = detection;
  const annotations: Annotation[] = [];
  if (settings.enableBlur) {
    for (const region of piiRegions) {
      annotations.push(createBlurAnnotation(region.x1, region.y1, region.x2 - region.x1, region.y2 - region.y1));
    }
  }
  if (settings.enableRect) {
    annotations.push(createRectAnnotation(target.x1, target.y1, target.x2 - target.x1, target.y2 - target.y1, settings.defaultRectColor));
  }
  if (settings.enableDescription && actions.length > 0) {
    const wrapWidth = Math.round(width * LABEL_MAX_WIDTH_RATIO);
    // However long the action, the caption stays within the picture's height.
    const caption = fitLabelText(actions[0], wrapWidth, maxLabelLines(height, fontSize, LABEL_MARGIN), measure);
    // Personal data stays clear of the caption even when it is not blurred.
    const box = placeLabel({ target, piiRegions, imgW: width, imgH: height, lines: caption.split("\n"), measure, fontSize });
    annotations.push(
      createTextAnnotation(
        box.x,
        box.y,
        caption,
        settings.defaultDescriptionColor,
        fontSize,
        settings.defaultDescriptionFont,
        settings.defaultDescriptionBgColor,
      ),
    );
    if (settings.enableArrow) {
      const arrow = computeArrow(box, target, { w: width, h: height });
      annotations.push(createArrowAnnotation(arrow.startX, arrow.startY, arrow.endX, arrow.endY, settings.defaultArrowColor));
    }
  }
  return annotations;
}

async function previousStepImage(previous: PreviousStepContext | null): Promise<PreviousStepImage | undefined> {
  if (!previous || previous.actions.length === 0) return undefined;
  try {
    return { imageBase64: bytesToBase64(await readFileBytes(previous.imagePath)), actions: previous.actions };
  } catch {
    // The step before only helps the model; without its picture the request still stands.
    return undefined;
  }
}

interface StepRequest {
  imagePath: string;
  step: Step;
  settings: AnnotationSettings;
  apiBaseUrl: string;
  sessionId: string;
  signal: AbortSignal;
  previous: PreviousStepContext | null;
}

async function annotate({ imagePath, step, settings, apiBaseUrl, sessionId, signal, previous }: StepRequest): Promise<AutoAnnotationResult | null> {
  const bytes = await readFileBytes(imagePath);
  const { width: W, height: H } = readPngDimensions(bytes);
  const imageBase64 = bytesToBase64(bytes);
  const context = await previousStepImage(previous);

  const answer = await withRetry(
    () =>
      detectTargetBoxes(
        imageBase64,
        step.actions,
        settings.enableBlur,
        apiBaseUrl,
        sessionId,
        signal,
        step.uiElementType,
        step.targetDescription,
        context,
      ),
    { signal, maxRetries: 1 },
  );
  const items = parseBoxList(answer);
  let detection = items && interpretDetections(items, W, H);
  if (!detection) return null;

  const container = detection.crop;
  let cropped = false;
  if (container && settings.enableCrop) {
    const moved = applyContainerCrop(detection, container);
    detection = moved.detection;
    cropped = moved.cropApplied;
  }
  const w = cropped && container ? container.x2 - container.x1 : W;
  const h = cropped && container ? container.y2 - container.y1 : H;
  // A cropped picture is shown larger, so its caption shrinks by the larger of the two ratios.
  const fontSize = settings.defaultDescriptionFontSize * Math.max(w / W, h / H);
  const measure = createTextMeasurer(fontSize, settings.defaultDescriptionFont);
  return {
    annotations: buildAutoAnnotations(detection, settings, w, h, step.actions, measure, fontSize),
    crop: cropped ? container : null,
    imageSize: { width: W, height: H },
  };
}

/**
 * The annotations for one step, or null when it gets none: no actions, no
 * usable answer, or a failure, which is logged. Rejects only when the run
 * was cancelled or the service refused the sign-in.
 */
export async function autoAnnotateStep(
  imagePath: string,
  step: Step,
  settings: AnnotationSettings,
  apiBaseUrl: string,
  sessionId: string,
  signal: AbortSignal,
  previous: PreviousStepContext | null,
): Promise<AutoAnnotationResult | null> {
  if (!step.actions || step.actions.length === 0) return null;
  try {
    return await annotate({ imagePath, step, settings, apiBaseUrl, sessionId, signal, previous });
  } catch (error) {
    throwIfCancelled(signal);
    if (isAbortError(error) || isSignInRefused(error)) throw error;
    console.warn("Auto-annotation failed for step:", step.stepTitle, error);
    return null;
  }
}
