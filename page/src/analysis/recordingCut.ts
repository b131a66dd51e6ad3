import type { RecordingEnd } from "@/bridge";
import { i18n } from "@/i18n";
import { formatDuration } from "@/model/timeFormat";
import type { AnalysisRequest } from "./analysisTypes";

// A recording cut off or still being written can carry the header of the
// whole thing: it probes at its full length, and FFmpeg then extracts what
// there is without complaint. Billing a manual of the first seconds as the
// full session would be a silent loss, so what could be read at the end of
// the trimmed range is looked at before anything goes to the AI services.
//
// When the last picture comes proves nothing: a screen recorder writes no
// frame while the screen is still, so a whole recording's picture may stop
// well before its end. A recording is cut only when its data ends short:
// the host found the file's data stopping before what its index promises,
// or nothing at all, sound included, reaches the end of the range.

/** How far short of the trimmed range the data may end: a last packet a little early is no cut. */
const SHORTFALL_FLOOR_SEC = 2;
const SHORTFALL_SHARE = 0.05;

/**
 * Where, in seconds of the recording, the readable part ends when the
 * recording is cut within the trimmed range; null when the range can be
 * read whole.
 */
export function readableEndSec(trimStartSec: number, trimEndSec: number, end: RecordingEnd): number | null {
  const allowed = Math.max(SHORTFALL_FLOOR_SEC, SHORTFALL_SHARE * (trimEndSec - trimStartSec));
  const read = end.data_end_sec !== null && Number.isFinite(end.data_end_sec) ? Math.max(trimStartSec, end.data_end_sec) : trimStartSec;
  // Without a reported cut, only sound that also ends short shows one: a
  // picture alone may simply be still.
  const cut = end.ends_early || (end.has_audio && trimEndSec - read > allowed);
  return cut ? Math.min(read, trimEndSec) : null;
}

/** Throws the user's message when what could be read shows the recording cut short. */
export function throwIfRecordingCut(request: AnalysisRequest, end: RecordingEnd): void {
  const { trimStartSec, trimEndSec, videoInfo } = request;
  const readable = readableEndSec(trimStartSec, trimEndSec, end);
  if (readable === null) return;
  // The length the recording claims: what the user saw at intake, or what
  // its index promises when that is longer.
  const claimed = [videoInfo.durationSec, end.index_end_sec].filter(Number.isFinite);
  const stated = Math.max(trimEndSec, ...claimed);
  throw new Error(
    i18n.t("analysis.errors.recordingCut", { readable: formatDuration(readable), total: formatDuration(stated) }),
  );
}
