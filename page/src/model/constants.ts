export const APP_NAME = "Quorvalent";
export const APP_VERSION = "1.0.0";

/** A probed duration above this is refused; exactly 1200 s is accepted. */
export const MAX_VIDEO_DURATION_SEC = 1200;
/** Shorter videos and trim ranges only draw a warning. */
export const MIN_VIDEO_DURATION_SEC = 5;
export const SUPPORTED_VIDEO_EXTENSIONS = [".mp4", ".mov", ".avi", ".mkv"] as const;

export const CANDIDATE_INTERVAL_SEC = 1;
export const CANDIDATES_PER_STEP = 9;

export const AUTOSAVE_INTERVAL_MS = 30000;
