import { jsonrepair } from "jsonrepair";

// Reading the vision model's answer: a JSON list of labelled boxes in
// 0-1000 coordinates (or pixels), turned into whole-pixel boxes of the
// screenshot. The answer is outside input: every box is converted, clamped
// into the image and dropped when nothing of it is left, so no annotation
// made from it can lie outside the picture or have a size that is no number.

/** One item of the answer as the model sends it; nothing about it is trusted. */
export interface VisionBox {
  box_2d?: unknown;
  label?: unknown;
}

/** A rectangle in whole pixels: x2 > x1, y2 > y1, inside the image. */
export interface PixelBox {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface Detection {
  target: PixelBox;
  /** The container around the target, in pixels of the full screenshot; null once cropped to. */
  crop: PixelBox | null;
  piiRegions: PixelBox[];
}

/** The request asks for at most this many objects; later items of a longer answer are not read. */
export const MAX_VISION_BOXES = 25;

/** The list the answer holds, repaired when it is not plain JSON; undefined when it is no list. */
export function parseBoxList(text: string): VisionBox[] | undefined {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    try {
      value = JSON.parse(jsonrepair(text));
    } catch {
      return undefined;
    }
  }
  return Array.isArray(value) ? (value as VisionBox[]) : undefined;
}

function coordinate(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && value.trim() !== "") {
    const number = Number(value);
    return Number.isFinite(number) ? number : undefined;
  }
  return undefined;
}

const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(value, hi));

/**
 * [y_min, x_min, y_max, x_max] as pixels of a W × H image. All four at most
 * 1000 means normalised coordinates, otherwise pixels. Swapped corners and
 * boxes with nothing left inside the image give undefined.
 */
export function toPixelBox(box2d: unknown, width: number, height: number): PixelBox | undefined {
  if (!Array.isArray(box2d) || box2d.length < 4) return undefined;
  const values = box2d.slice(0, 4).map(coordinate);
  if (values.some((value) => value === undefined)) return undefined;
  const [yMin, xMin, yMax, xMax] = values as number[];
  const normalised = Math.max(yMin, xMin, yMax, xMax) <= 1000;
  const toX = (x: number) => Math.round(normalised ? (x / 1000) * width : x);
  const toY = (y: number) => Math.round(normalised ? (y / 1000) * height : y);
  const box = {
    x1: clamp(toX(xMin), 0, width),
    y1: clamp(toY(yMin), 0, height),
    x2: clamp(toX(xMax), 0, width),
    y2: clamp(toY(yMax), 0, height),
  };
  return box.x2 > box.x1 && box.y2 > box.y1 ? box : undefined;
}

function labelOf(item: VisionBox | null | undefined): string | undefined {
  const label = item !== null && typeof item === "object" ? item.label : undefined;
  return typeof label === "string" && label !== "" ? label.toLowerCase() : undefined;
}

const hasBox = (item: VisionBox | null | undefined): item is VisionBox =>
  item !== null && typeof item === "object" && "box_2d" in item;

/** The first item whose label contains `word`; only that one counts, usable or not. */
export function findByLabel(items: readonly VisionBox[], word: string): VisionBox | undefined {
  return items.find((item) => labelOf(item)?.includes(word));
}

/** The target, its container and the personal-data regions; undefined without a usable target. */
export function interpretDetections(items: readonly VisionBox[], width: number, height: number): Detection | undefined {
  const read = items.slice(0, MAX_VISION_BOXES);
  if (read.length === 0) return undefined;
  const targetItem = findByLabel(read, "target");
  const target = hasBox(targetItem) ? toPixelBox(targetItem.box_2d, width, height) : undefined;
  if (!target) return undefined;
  const containerItem = findByLabel(read, "container");
  const crop = hasBox(containerItem) ? (toPixelBox(containerItem.box_2d, width, height) ?? null) : null;
  const piiRegions = read
    .filter((item) => hasBox(item) && labelOf(item)?.includes("pii"))
    .map((item) => toPixelBox(item.box_2d, width, height))
    .filter((box): box is PixelBox => box !== undefined);
  return { target, crop, piiRegions };
}

/** The box in the container's coordinates, cut to it; empty when it lies outside. */
function intoContainer(box: PixelBox, container: PixelBox): PixelBox {
  return {
    x1: Math.max(0, box.x1 - container.x1),
    y1: Math.max(0, box.y1 - container.y1),
    x2: Math.min(container.x2 - container.x1, box.x2 - container.x1),
    y2: Math.min(container.y2 - container.y1, box.y2 - container.y1),
  };
}

const isEmpty = (box: PixelBox) => box.x2 <= box.x1 || box.y2 <= box.y1;

/** Moves the detection into the container; a target outside it leaves the picture uncropped. */
export function applyContainerCrop(
  detection: Detection,
  container: PixelBox,
): { detection: Detection; cropApplied: boolean } {
  const target = intoContainer(detection.target, container);
  if (isEmpty(target)) return { detection: { ...detection, crop: null }, cropApplied: false };
  const piiRegions = detection.piiRegions.map((region) => intoContainer(region, container)).filter((box) => !isEmpty(box));
  return { detection: { target, crop: null, piiRegions }, cropApplied: true };
}
