import { MediaFile, mediaFileSize } from "@/bridge";
import { jsonPost, proxyUrl, readJson, sendProxyRequest } from "./proxyRequest";
import { abortableDelay, abortError } from "./retry";

// The light video goes to the video model's file store in one PUT to the
// address the proxy hands out, and is usable once its state reads ACTIVE.

export interface UploadedFile {
  /** The file's name at the model vendor, used to ask for its state. */
  name: string;
  /** The reference sent to the model. */
  uri: string;
  /** "ACTIVE" when usable, "FAILED" when processing failed; anything else is not ready yet. */
  state: string;
}

export const FILE_POLL_INTERVAL_MS = 3000;
export const FILE_ACTIVE_TIMEOUT_MS = 120_000;
export const UPLOAD_DISPLAY_NAME = "analysis_video.mp4";
export const ANALYSIS_CANCELLED = "Analysis cancelled";

const SMALL_REQUEST_TIMEOUT_MS = 60_000;
// The upload itself has no limit, however slow the line (the host ends one
// that stops moving); this is the wait for the file store's answer once
// the last byte is in.
const UPLOAD_ANSWER_TIMEOUT_MS = 120_000;

const LOOPBACK_HOSTS = new Set(["127.0.0.1", "localhost", "[::1]"]);

// The video goes only to an HTTPS address; plain HTTP only to this machine,
// where a test build's stand-in listens. The host's HTTP facility refuses
// every host outside its allow-list on top of this.
function isAcceptableUploadUrl(text: string): boolean {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  if (url.username || url.password) return false;
  return url.protocol === "https:" || (url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname));
}

const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value !== "";

/**
 * Uploads the light video at `videoPath`. The host sends it from the disk;
 * the page only learns its size, so the video never sits in the page's memory.
 */
export async function uploadVideoFile(
  videoPath: string,
  apiBaseUrl: string,
  sessionId: string,
  signal?: AbortSignal,
): Promise<UploadedFile> {
  const byteLength = await mediaFileSize(videoPath);
  const session = (await sendProxyRequest(
    { label: "Gemini File API (init)", timeoutMs: SMALL_REQUEST_TIMEOUT_MS, signal },
    proxyUrl(apiBaseUrl, "/api/ai/gemini/upload-session"),
    jsonPost(sessionId, { videoByteLength: byteLength, displayName: UPLOAD_DISPLAY_NAME }),
    readJson,
  )) as { upload_url?: unknown } | null;
  const uploadUrl = session?.upload_url;
  if (!nonEmptyText(uploadUrl)) throw new Error("Gemini File API: アップロードURLが取得できませんでした");
  if (!isAcceptableUploadUrl(uploadUrl)) {
    throw new Error(`Gemini File API: 許可されていないアップロードURLです: ${uploadUrl}`);
  }

  const reply = (await sendProxyRequest(
    { label: "Gemini File API (upload)", timeoutMs: UPLOAD_ANSWER_TIMEOUT_MS, signal },
    uploadUrl,
    {
      method: "PUT",
      headers: {
        "X-Goog-Upload-Command": "upload, finalize",
        "X-Goog-Upload-Offset": "0",
        "Content-Length": String(byteLength),
      },
      body: new MediaFile(videoPath),
    },
    readJson,
  )) as { file?: { name?: unknown; uri?: unknown; state?: unknown } } | null;
  const file = reply?.file;
  if (!file || !nonEmptyText(file.name) || !nonEmptyText(file.uri)) {
    throw new Error("Gemini File API: ファイル情報が取得できませんでした");
  }
  return { name: file.name, uri: file.uri, state: typeof file.state === "string" ? file.state : "PROCESSING" };
}

/** Polls every 3 s until the file is ACTIVE; gives up after 120 s or when it FAILED. */
export async function waitForFileActive(
  file: UploadedFile,
  apiBaseUrl: string,
  sessionId: string,
  signal?: AbortSignal,
): Promise<UploadedFile> {
  if (file.state === "ACTIVE") return file;
  const start = Date.now();
  while (Date.now() - start < FILE_ACTIVE_TIMEOUT_MS) {
    if (signal?.aborted) throw abortError(ANALYSIS_CANCELLED);
    await abortableDelay(FILE_POLL_INTERVAL_MS, signal, ANALYSIS_CANCELLED);
    const status = (await sendProxyRequest(
      { label: "Gemini File API (status)", timeoutMs: SMALL_REQUEST_TIMEOUT_MS, signal },
      proxyUrl(apiBaseUrl, "/api/ai/gemini/file-status"),
      jsonPost(sessionId, { name: file.name }),
      readJson,
    )) as { name?: string; uri?: string; state?: string } | null;
    // A reply that leaves a member out keeps the upload's own.
    if (status?.state === "ACTIVE") return { name: status.name || file.name, uri: status.uri || file.uri, state: "ACTIVE" };
    if (status?.state === "FAILED") throw new Error("Gemini File API: 動画ファイルの処理に失敗しました");
  }
  throw new Error("Gemini File API: 動画ファイルの処理がタイムアウトしました");
}
