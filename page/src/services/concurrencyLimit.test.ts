import { describe, expect, it } from "vitest";
import { concurrencyLimit } from "./concurrencyLimit";

describe("concurrencyLimit", () => {
  it.each([1, 2, 3])("keeps %i at once, starts the waiting in order and survives failures", async (slots) => {
    const limit = concurrencyLimit(slots);
    let running = 0;
    let most = 0;
    const started: number[] = [];
    const task = (n: number) => async () => {
      started.push(n);
      most = Math.max(most, ++running);
      await new Promise((resolve) => setTimeout(resolve, 1));
      running--;
      if (n % 3 === 0) throw new Error(`task ${n}`);
      return n;
    };
    const results = await Promise.allSettled(Array.from({ length: 8 }, (_, n) => limit(task(n))));
    expect(most).toBe(slots);
    expect(started).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(results.map((r) => r.status)).toEqual(["rejected", "fulfilled", "fulfilled", "rejected", "fulfilled", "fulfilled", "rejected", "fulfilled"]);
    // Every slot came back: a later task starts at once, not after a wait.
    let ranAtOnce = false;
    const probe = limit(async () => (ranAtOnce = true));
    expect(ranAtOnce).toBe(true);
    await probe;
  });
});
