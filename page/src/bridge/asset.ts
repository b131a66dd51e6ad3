/**
 * The asset-scheme URL of a local file. The host serves it only when the
 * user dropped or picked that file in this run.
 */
export function convertFileSrc(path: string): string {
  return "asset://localhost/" + encodeURIComponent(path);
}
