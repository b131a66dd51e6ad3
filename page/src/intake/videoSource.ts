import { convertFileSrc, mediaFileSrc } from "@/bridge";
import { fileExtension } from "./fileExtension";

const MIME_TYPES = new Map([
  ["mp4", "video/mp4"],
  ["mov", "video/quicktime"],
  ["avi", "video/x-msvideo"],
  ["mkv", "video/x-matroska"],
]);

/** By the lower-cased extension after the last "." of the whole path; video/mp4 for anything else. */
export function videoMimeType(path: string): string {
  return MIME_TYPES.get(fileExtension(path).slice(1)) ?? "video/mp4";
}

/**
 * The file as an object URL of a correctly typed Blob, read whole from the
 * asset scheme. Never rejects: a refused or failed read yields the asset URL itself.
 */
export async function loadVideoObjectUrl(path: string): Promise<string> {
  const url = convertFileSrc(path);
  try {
    const response = await fetch(url);
    if (!response.ok) return url;
    const blob = await response.blob();
    const type = blob.type.startsWith("video/") ? blob.type : videoMimeType(path);
    return URL.createObjectURL(new Blob([blob], { type }));
  } catch (error) {
    console.warn("[VideoPreview] asset fetch failed, fallback to direct URL:", error);
    return url;
  }
}

/** Above this a file is never read whole into memory. */
export const BLOB_PREVIEW_MAX_BYTES = 64 * 1024 * 1024;

/**
 * Where the preview plays a file from. Recordings can be gigabytes, so the
 * element streams from the host's media endpoint, which answers byte ranges
 * and types the supported formats by extension itself. Only a small file of
 * another extension goes through a Blob, whose type the page then chooses.
 */
export function videoSourceUrl(path: string, fileSize: number): Promise<string> {
  const typedByHost = MIME_TYPES.has(fileExtension(path).slice(1));
  if (!typedByHost && fileSize <= BLOB_PREVIEW_MAX_BYTES) return loadVideoObjectUrl(path);
  return Promise.resolve(mediaFileSrc(path));
}

/** Only object URLs hold memory; stream and asset URLs are left alone. */
export function releaseVideoUrl(url: string): void {
  if (url.startsWith("blob:")) URL.revokeObjectURL(url);
}

const MEDIA_ERROR_NAMES = new Map([
  [1, "MEDIA_ERR_ABORTED"],
  [2, "MEDIA_ERR_NETWORK"],
  [3, "MEDIA_ERR_DECODE"],
  [4, "MEDIA_ERR_SRC_NOT_SUPPORTED"],
]);

export function mediaErrorName(code: number | undefined): string {
  const value = code ?? 0;
  return MEDIA_ERROR_NAMES.get(value) ?? `Unknown error (code=${value})`;
}
