/** Pointer positions snap to tenths of a second. */
const STEPS_PER_SEC = 10;
/** The handles never come closer than this. */
export const MIN_TRIM_GAP_SEC = 0.5;

export interface TrackBox {
  left: number;
  width: number;
}

/** The video time under a pointer, in tenths (halves up); 0 while the track has no width or the video no length. */
export function timeAtPointer(clientX: number, track: TrackBox | null, durationSec: number): number {
  if (!track || track.width <= 0 || durationSec <= 0) return 0;
  const fraction = Math.min(1, Math.max(0, (clientX - track.left) / track.width));
  // Dividing by 10 (not multiplying by 0.1) keeps 0.3 from becoming 0.30000000000000004.
  return Math.round(fraction * durationSec * STEPS_PER_SEC) / STEPS_PER_SEC;
}

export interface HandleMove {
  startSec: number;
  endSec: number;
  /** Where the video jumps to: the moved handle's new time. */
  seekSec: number;
}

export type TrimHandle = "start" | "end";

/**
 * The range after dragging one handle to `timeSec`. The limits are applied to
 * the snapped time and not snapped again, so an end at 10.3 stops the start at 9.8.
 */
export function moveHandle(
  handle: TrimHandle,
  timeSec: number,
  range: { startSec: number; endSec: number },
  durationSec: number,
): HandleMove {
  if (handle === "start") {
    const start = Math.max(0, Math.min(timeSec, range.endSec - MIN_TRIM_GAP_SEC));
    return { startSec: start, endSec: range.endSec, seekSec: start };
  }
  const end = Math.min(durationSec, Math.max(timeSec, range.startSec + MIN_TRIM_GAP_SEC));
  return { startSec: range.startSec, endSec: end, seekSec: end };
}

/** A click on the track seeks inside the range only. */
export function clampToRange(timeSec: number, range: { startSec: number; endSec: number }): number {
  return Math.min(range.endSec, Math.max(range.startSec, timeSec));
}

/** Percent positions of the handles and the playhead along the track. */
export function trackPercents(durationSec: number, startSec: number, endSec: number, playheadSec?: number) {
  if (durationSec <= 0) return { startPct: 0, endPct: 100, playheadPct: null };
  return {
    startPct: (startSec / durationSec) * 100,
    endPct: (endSec / durationSec) * 100,
    playheadPct: playheadSec === undefined ? null : (playheadSec / durationSec) * 100,
  };
}

/** Arrow keys move a focused handle by a tenth; with Shift by a whole second. */
const KEY_STEP_SEC = 0.1;
const SHIFT_KEY_STEP_SEC = 1;

/**
 * Where a key sends a focused handle, before the limits of `moveHandle`; null
 * for a key the slider leaves alone. Home and End go as far as the handle can.
 */
export function timeAfterKey(
  key: string,
  shiftKey: boolean,
  handle: TrimHandle,
  range: { startSec: number; endSec: number },
  durationSec: number,
): number | null {
  const current = handle === "start" ? range.startSec : range.endSec;
  const step = shiftKey ? SHIFT_KEY_STEP_SEC : KEY_STEP_SEC;
  const toTenths = (time: number) => Math.round(time * STEPS_PER_SEC) / STEPS_PER_SEC;
  switch (key) {
    case "ArrowLeft":
    case "ArrowDown":
      return toTenths(current - step);
    case "ArrowRight":
    case "ArrowUp":
      return toTenths(current + step);
    case "Home":
      return 0;
    case "End":
      return durationSec;
    default:
      return null;
  }
}

/** The span a handle can take, for assistive technology. */
export function handleLimits(handle: TrimHandle, range: { startSec: number; endSec: number }, durationSec: number) {
  return handle === "start"
    ? { minSec: 0, maxSec: Math.max(0, range.endSec - MIN_TRIM_GAP_SEC) }
    : { minSec: Math.min(durationSec, range.startSec + MIN_TRIM_GAP_SEC), maxSec: durationSec };
}
