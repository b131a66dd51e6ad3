import { host } from "./host";

/**
 * The asset-scheme URL of a local file, for fetch and images. The host
 * serves it only when the user dropped or picked that file in this run.
 */
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}

/**
 * A streaming URL of a local file for <video> and <audio>: the web view's
 * media player cannot read custom schemes, so the host serves media from a
 * loopback endpoint with byte ranges, under the same scope as the asset
 * scheme. Falls back to the asset URL outside the desktop app.
 */
export function mediaFileSrc(path: string): string {
  const base = host()?.mediaBase;
  return base ? base + encodeURIComponent(path) : convertFileSrc(path);
}
