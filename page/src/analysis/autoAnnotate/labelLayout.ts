import { DEFAULT_LABEL_FONT_SIZE, LABEL_LINE_HEIGHT, measureWithFallback, type TextMeasurer } from "./labelText";
import type { PixelBox } from "./visionBoxes";

// Where the caption goes beside the target, and the arrow from it to the
// target: in pixels of the annotated image (the container once cropped).

export const LABEL_MARGIN = 2;
export const LABEL_MIN_GAP = 36;
export const LABEL_GAP_RATIO = 0.025;
export const MIN_ARROW_LENGTH = 20;

/** The caption's box; its first line's top is at `y`. */
export interface LabelBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface ArrowLine {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

export interface ImageBounds {
  w: number;
  h: number;
}

interface Point {
  x: number;
  y: number;
}

/** Into [lo, hi]; lo wins when the range is empty. */
const clamp = (value: number, lo: number, hi: number) => Math.max(lo, Math.min(value, hi));

export function labelGap(imageWidth: number): number {
  const width = Number.isFinite(imageWidth) ? imageWidth : 0;
  return Math.max(LABEL_MIN_GAP, Math.round(width * LABEL_GAP_RATIO));
}

export function overlapArea(a: PixelBox, b: PixelBox): number {
  const w = Math.min(a.x2, b.x2) - Math.max(a.x1, b.x1);
  const h = Math.min(a.y2, b.y2) - Math.max(a.y1, b.y1);
  return w > 0 && h > 0 ? w * h : 0;
}

/** Element by element, the first difference decides; equal lists are not better. */
export function isBetterScore(a: readonly number[], b: readonly number[]): boolean {
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return a[i] < b[i];
  return false;
}

export interface LabelPlacement {
  target: PixelBox;
  piiRegions: readonly PixelBox[];
  imgW: number;
  imgH: number;
  lines: readonly string[];
  measure: TextMeasurer;
  fontSize?: number;
}

/**
 * Tries six places around the target (below and above from its centre line,
 * below and above flush left, right, left) and keeps the one that covers the
 * target least, then personal data least, then lies nearest.
 */
export function placeLabel({ target, piiRegions, imgW, imgH, lines, measure, fontSize }: LabelPlacement): LabelBox {
  const size = fontSize ?? DEFAULT_LABEL_FONT_SIZE;
  const measured = measureWithFallback(measure, size);
  const w = Math.min(Math.max(0, ...lines.map(measured)), imgW);
  const h = Math.max(1, lines.length) * size * LABEL_LINE_HEIGHT;
  const cx = (target.x1 + target.x2) / 2;
  const cy = (target.y1 + target.y2) / 2;
  const g = labelGap(imgW);
  const clampX = (x: number) => clamp(x, LABEL_MARGIN, imgW - w - LABEL_MARGIN);
  const clampY = (y: number) => clamp(y, LABEL_MARGIN, imgH - h - LABEL_MARGIN);

  const candidates: Point[] = [
    { x: cx, y: target.y2 + g },
    { x: cx, y: target.y1 - g - h },
    { x: target.x1, y: target.y2 + g },
    { x: target.x1, y: target.y1 - g - h },
    { x: target.x2 + g, y: cy - h / 2 },
    { x: target.x1 - g - w, y: cy - h / 2 },
  ];

  let best: { box: LabelBox; score: number[] } | null = null;
  for (const [index, candidate] of candidates.entries()) {
    const x = clampX(candidate.x);
    const y = clampY(candidate.y);
    const box = { x1: x, y1: y, x2: x + w, y2: y + h };
    const piiOverlap = piiRegions.reduce((sum, region) => sum + overlapArea(box, region), 0);
    const distance = Math.hypot(x + w / 2 - cx, y + h / 2 - cy);
    const score = [overlapArea(box, target), piiOverlap, distance, index];
    if (![x, y, ...score.slice(0, 3)].every(Number.isFinite)) continue;
    if (!best || isBetterScore(score, best.score)) best = { box: { x, y, w, h }, score };
  }
  if (best) return best.box;

  const safeW = Number.isFinite(w) ? w : 0;
  const safeH = Number.isFinite(h) ? h : 0;
  const x = clamp(target.x1, LABEL_MARGIN, imgW - safeW - LABEL_MARGIN);
  const y = clamp(target.y2 + g, LABEL_MARGIN, imgH - safeH - LABEL_MARGIN);
  return { x: Number.isFinite(x) ? x : 0, y: Number.isFinite(y) ? y : 0, w: safeW, h: safeH };
}

const inside = (p: Point, bounds: ImageBounds) => p.x >= 0 && p.x <= bounds.w && p.y >= 0 && p.y <= bounds.h;

/** MIN_ARROW_LENGTH along the direction, or against it when that stays inside the image, else clamped. */
export function stepFromPoint(p: Point, d: Point, bounds?: ImageBounds): Point {
  const forward = { x: p.x + MIN_ARROW_LENGTH * d.x, y: p.y + MIN_ARROW_LENGTH * d.y };
  if (!bounds || inside(forward, bounds)) return forward;
  const backward = { x: p.x - MIN_ARROW_LENGTH * d.x, y: p.y - MIN_ARROW_LENGTH * d.y };
  if (inside(backward, bounds)) return backward;
  return { x: clamp(forward.x, 0, bounds.w), y: clamp(forward.y, 0, bounds.h) };
}

/** A shorter arrow gets its tail moved back from the head to MIN_ARROW_LENGTH; the head stays. */
export function ensureMinArrowLength(line: ArrowLine, bounds?: ImageBounds): ArrowLine {
  const dx = line.startX - line.endX;
  const dy = line.startY - line.endY;
  const length = Math.hypot(dx, dy);
  if (length >= MIN_ARROW_LENGTH) return line;
  const direction = length < 1e-6 ? { x: -Math.SQRT1_2, y: -Math.SQRT1_2 } : { x: dx / length, y: dy / length };
  const start = stepFromPoint({ x: line.endX, y: line.endY }, direction, bounds);
  return { ...line, startX: start.x, startY: start.y };
}

export function clampArrowStart(line: ArrowLine, bounds?: ImageBounds): ArrowLine {
  if (!bounds) return line;
  return { ...line, startX: clamp(line.startX, 0, bounds.w), startY: clamp(line.startY, 0, bounds.h) };
}

/**
 * Across the arrow's main direction: from the caption's centre line, one
 * step of `run` toward the target's centre line (up or left when level),
 * held inside the target.
 */
function lean(from: number, [lo, hi]: [number, number], toward: number, run: number, [targetLo, targetHi]: [number, number]) {
  const start = clamp(from, lo, hi);
  const sign = toward - from === 0 ? -1 : Math.sign(toward - from);
  return { start, end: clamp(start + sign * run, targetLo, targetHi) };
}

/** From the caption's edge facing the target, leaning at 45° toward the target's centre line. */
export function computeArrow(label: LabelBox, target: PixelBox, bounds: ImageBounds): ArrowLine {
  const l = label.x;
  const t = label.y;
  const r = label.x + label.w;
  const b = label.y + label.h;
  const lx = l + label.w / 2;
  const ly = t + label.h / 2;
  const tx = (target.x1 + target.x2) / 2;
  const ty = (target.y1 + target.y2) / 2;

  const below = t - target.y2;
  const above = target.y1 - b;
  const right = l - target.x2;
  const left = target.x1 - r;
  const vertical = Math.max(below, above);
  const horizontal = Math.max(right, left);

  if (Math.max(vertical, horizontal) <= 0) {
    const edges: [number, Point][] = [
      [ly - target.y1, { x: 0, y: -1 }],
      [target.y2 - ly, { x: 0, y: 1 }],
      [lx - target.x1, { x: -1, y: 0 }],
      [target.x2 - lx, { x: 1, y: 0 }],
    ];
    const [, d] = edges.reduce((nearest, edge) => (edge[0] < nearest[0] ? edge : nearest));
    const start = {
      x: clamp(clamp(lx + (d.x * label.w) / 2, l, r), 0, bounds.w),
      y: clamp(clamp(ly + (d.y * label.h) / 2, t, b), 0, bounds.h),
    };
    const end = stepFromPoint(start, d, bounds);
    return { startX: start.x, startY: start.y, endX: end.x, endY: end.y };
  }

  let line: ArrowLine;
  if (vertical >= horizontal) {
    const isBelow = below >= above;
    const startY = isBelow ? t : b;
    const endY = isBelow ? target.y2 : target.y1;
    const across = lean(lx, [l, r], tx, Math.abs(startY - endY), [target.x1, target.x2]);
    line = { startX: across.start, startY, endX: across.end, endY };
  } else {
    const isRight = right >= left;
    const startX = isRight ? l : r;
    const endX = isRight ? target.x2 : target.x1;
    const across = lean(ly, [t, b], ty, Math.abs(startX - endX), [target.y1, target.y2]);
    line = { startX, startY: across.start, endX, endY: across.end };
  }
  return clampArrowStart(ensureMinArrowLength(line, bounds), bounds);
}
