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
