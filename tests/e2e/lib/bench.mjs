// What the benchmarks share in reporting: where a long run is, and the
// median and spread of a figure's repeats.

/** Where the run is, on standard error, so a slow step shows while it lasts. */
export const progress = (what) => console.error(`[ ${new Date().toISOString().slice(11, 19)} ] ${what}`);

/** The middle value; for an even count, the mean of the two middle ones. */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

/** The median, the smallest and the largest of the values. */
export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: median(sorted), min: sorted[0], max: sorted.at(-1) };
}
