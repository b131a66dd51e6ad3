import { i18n } from "@/i18n";
import { formatDuration } from "@/model/timeFormat";
import type { AnalysisRequest } from "./analysisTypes";

// A recording cut off or still being written can carry the header of the
// whole thing: it probes at its full length, and FFmpeg then extracts what
// there is without complaint. Billing a manual of the first seconds as the
// full session would be a silent loss, so the light video's length is held
// against the trimmed range before anything goes to the AI services.

/** How far short of the trimmed range a light video may end: a last frame a little early is no cut. */
const SHORTFALL_FLOOR_SEC = 2;
const SHORTFALL_SHARE = 0.05;

/**
 * Where, in seconds of the recording, the readable part ends when the light
 * video of `extractedSec` falls short of the trimmed range; null when it
 * covers the range. A length that is no number counts as nothing read.
 */
export function readableEndSec(trimStartSec: number, trimEndSec: number, extractedSec: number): number | null {
  const wanted = trimEndSec - trimStartSec;
  const read = Number.isFinite(extractedSec) && extractedSec > 0 ? extractedSec : 0;
  const allowed = Math.max(SHORTFALL_FLOOR_SEC, SHORTFALL_SHARE * wanted);
  return wanted - read > allowed ? trimStartSec + read : null;
}

/** Throws the user's message when the light video shows the recording cut short. */
export function throwIfRecordingCut(request: AnalysisRequest, extractedSec: number): void {
  const { trimStartSec, trimEndSec, videoInfo } = request;
  const readable = readableEndSec(trimStartSec, trimEndSec, extractedSec);
  if (readable === null) return;
  // The length the recording claims, which is what the user saw at intake.
  const stated = Number.isFinite(videoInfo.durationSec) ? Math.max(videoInfo.durationSec, trimEndSec) : trimEndSec;
  throw new Error(
    i18n.t("analysis.errors.recordingCut", { readable: formatDuration(readable), total: formatDuration(stated) }),
  );
}
