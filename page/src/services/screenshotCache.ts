import { invoke } from "@/bridge";
import { dataUrlBytes } from "@/model/imageGeometry";
import { PNG_SIZE_BYTES, pictureBoundError } from "@/model/pictureBound";

/**
 * Screenshots read from the host once per media session and image id, as the
 * PNG data URLs the host returns. Every thumbnail, preview, dialog and export
 * of the same image shares one copy.
 *
 * The cache is bounded by the length of the stored texts (Base64, so one byte
 * per character): a long session over a large manual would otherwise keep
 * every screenshot it ever showed. The least recently used entries go first;
 * an evicted image is simply read again when it is next shown.
 */
export const SCREENSHOT_CACHE_MAX_CHARS = 256 * 1024 * 1024;

const entries = new Map<string, string>();
// A read under way, and whether one of its callers keeps its answer.
const pending = new Map<string, { read: Promise<string>; keep: boolean }>();
let storedChars = 0;
let limitChars = SCREENSHOT_CACHE_MAX_CHARS;
// Bumped by every clear, so a read that was under way when the cache was
// cleared (a project was opened meanwhile) does not put its answer back.
let generation = 0;

function cacheKey(sessionId: string, imageId: string): string {
  return `${sessionId}:${imageId}`;
}

function remember(key: string, dataUrl: string): void {
  const previous = entries.get(key);
  if (previous !== undefined) {
    storedChars -= previous.length;
    entries.delete(key);
  }
  if (dataUrl.length > limitChars) return;
  entries.set(key, dataUrl);
  storedChars += dataUrl.length;
  for (const [oldest, value] of entries) {
    if (storedChars <= limitChars) break;
    entries.delete(oldest);
    storedChars -= value.length;
  }
}

/** The file of an image inside a screenshots folder, joined with "/" whatever the folder's separators. */
export function screenshotFilePath(screenshotDir: string, imageId: string): string {
  return `${screenshotDir.replace(/[\\/]+$/, "")}/${imageId}.png`;
}

/**
 * The screenshot as a PNG data URL. A failed read rejects with the host's
 * text and leaves no entry, so the next call asks the host again. Calls for
 * the same image while one read is under way share that read. A caller that
 * turns the picture into something smaller at once (a thumbnail) passes
 * `keep: false`: a read for it alone is not stored.
 */
export function getScreenshotDataUrl(
  sessionId: string,
  imageId: string,
  { keep = true }: { keep?: boolean } = {},
): Promise<string> {
  const key = cacheKey(sessionId, imageId);
  const cached = entries.get(key);
  if (cached) {
    // Re-inserted so it counts as the most recently used.
    entries.delete(key);
    entries.set(key, cached);
    return Promise.resolve(cached);
  }
  const running = pending.get(key);
  if (running) {
    running.keep ||= keep;
    return running.read;
  }

  const startedIn = generation;
  const entry = { read: Promise.resolve(""), keep };
  entry.read = invoke("read_screenshot_base64", { sessionId, imageId })
    .then((dataUrl) => {
      refuseOverBound(headOfDataUrl(dataUrl));
      if (startedIn === generation && entry.keep) remember(key, dataUrl);
      return dataUrl;
    })
    .finally(() => {
      if (pending.get(key) === entry) pending.delete(key);
    });
  pending.set(key, entry);
  return entry.read;
}

/** Base64 digits enough for the bytes that declare a PNG's size. */
const SIZE_DIGITS = Math.ceil(PNG_SIZE_BYTES / 3) * 4;

function headOfDataUrl(dataUrl: string): Uint8Array {
  const comma = dataUrl.indexOf(",");
  try {
    return dataUrlBytes(dataUrl.slice(comma + 1, comma + 1 + SIZE_DIGITS));
  } catch {
    return new Uint8Array();
  }
}

/** Every screenshot the page reads passes here before anything decodes it. */
function refuseOverBound(bytes: Uint8Array): void {
  const tooLarge = pictureBoundError(bytes);
  if (tooLarge) throw new Error(tooLarge);
}

/**
 * The screenshot's bytes, for a reader that decodes them itself (a worker);
 * like the cached reads, a picture over the pixel bound is refused.
 */
export async function readScreenshotBytes(sessionId: string, imageId: string): Promise<Uint8Array> {
  const bytes = await invoke("read_screenshot_bytes", { sessionId, imageId });
  refuseOverBound(bytes);
  return bytes;
}

export function clearScreenshotCache(): void {
  entries.clear();
  pending.clear();
  storedChars = 0;
  generation += 1;
}

/** Lets a test use a small bound; `undefined` restores the normal one. */
export function setScreenshotCacheLimitForTest(maxChars: number | undefined): void {
  limitChars = maxChars ?? SCREENSHOT_CACHE_MAX_CHARS;
}
