/** Milliseconds spent in each stage of a piece of work, summed over its runs. */
export type StageTimes = Record<string, number>;

/** Adds the time since `since` to the stage; returns now, where the next stage starts. */
export function addStageTime(times: StageTimes | undefined, stage: string, since: number): number {
  const now = performance.now();
  if (times) times[stage] = (times[stage] ?? 0) + now - since;
  return now;
}

/** Adds each stage of `more` to `times`. */
export function addStageTimes(times: StageTimes | undefined, more: StageTimes | undefined): void {
  if (!times || !more) return;
  for (const [stage, ms] of Object.entries(more)) times[stage] = (times[stage] ?? 0) + ms;
}
