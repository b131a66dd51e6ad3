import type { CropRect } from "@/model/annotation";

/** A crop being dragged, as fractions of the displayed screenshot. */
export interface CropDrag {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

/** A crop thinner than this (a fraction of the screenshot) either way is not applied. */
export const MIN_CROP_FRACTION = 0.02;

export function cropRectOfDrag(drag: CropDrag): CropRect {
  return {
    x: Math.min(drag.startX, drag.endX),
    y: Math.min(drag.startY, drag.endY),
    width: Math.abs(drag.endX - drag.startX),
    height: Math.abs(drag.endY - drag.startY),
  };
}

export function isCropLargeEnough(crop: CropRect): boolean {
  return crop.width >= MIN_CROP_FRACTION && crop.height >= MIN_CROP_FRACTION;
}

/** Where the screenshot shows when contained and centred in the stage, in stage pixels. */
export function containedPicture(stageWidth: number, stageHeight: number, imageWidth: number, imageHeight: number) {
  const factor = Math.min(stageWidth / imageWidth, stageHeight / imageHeight);
  const width = imageWidth * factor;
  const height = imageHeight * factor;
  return { left: (stageWidth - width) / 2, top: (stageHeight - height) / 2, width, height };
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** A pointer position in the stage as fractions of the shown picture; the grey bands land on its nearest edge. */
export function fractionInPicture(
  picture: { left: number; top: number; width: number; height: number },
  x: number,
  y: number,
): { x: number; y: number } {
  return { x: clamp01((x - picture.left) / picture.width), y: clamp01((y - picture.top) / picture.height) };
}

/** The screenshot the analysis took for a step, followed by its candidates; none without candidates. */
export function candidateList(candidateImageIds: readonly string[]): string[] {
  if (candidateImageIds.length === 0) return [];
  return [candidateImageIds[0].replace(/_c\d+$/, ""), ...candidateImageIds];
}
