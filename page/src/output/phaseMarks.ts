/**
 * Marks one phase of a long piece of work (a preview, an export) on the
 * browser's performance timeline, from `start` to now, so that a benchmark
 * in the real window can tell where the user's time went.
 */
export function markPhase(name: string, start: number) {
  performance.measure(name, { start, end: performance.now() });
}

/** Marks a phase by its length alone, ending now: one summed over pieces of work that overlapped. */
export function markDuration(name: string, ms: number) {
  performance.measure(name, { end: performance.now(), duration: ms });
}

export interface PhaseLength {
  name: string;
  ms: number;
}

/**
 * The phases marked on this thread so far, which it then forgets: a worker's
 * timeline is its own, so it hands them over with its reply and the window
 * marks them again on the timeline a benchmark reads.
 */
export function takePhaseMarks(): PhaseLength[] {
  const marks = performance.getEntriesByType("measure").map((m) => ({ name: m.name, ms: m.duration }));
  performance.clearMeasures();
  return marks;
}
