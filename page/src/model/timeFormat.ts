function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** MM:SS with both parts floored; minutes past 99 simply get more digits. */
export function formatTimecode(seconds: number): string {
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${twoDigits(minutes)}:${twoDigits(rest)}`;
}

/** m:ss of the duration rounded to whole seconds first, so 59.6 s reads 1:00 rather than 0:60. */
export function formatDuration(seconds: number): string {
  const total = Math.round(seconds);
  return `${Math.floor(total / 60)}:${twoDigits(total % 60)}`;
}
