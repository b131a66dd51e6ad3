/** Screenshot data URLs already read from the host, per media session and image id. */
const screenshotCache = new Map<string, string>();

export function clearScreenshotCache(): void {
  screenshotCache.clear();
}
