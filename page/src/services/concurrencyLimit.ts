/** Runs a task now, or once a slot is free. */
export type Limiter = <T>(task: () => Promise<T>) => Promise<T>;

/**
 * A limiter with `slots` tasks under way at most; the waiting ones start in
 * the order they came. A task that ends hands its slot straight to the next,
 * so a caller arriving meanwhile cannot take one more.
 */
export function concurrencyLimit(slots: number): Limiter {
  let running = 0;
  const waiting: (() => void)[] = [];
  return async <T>(task: () => Promise<T>): Promise<T> => {
    if (running < slots) running++;
    else await new Promise<void>((start) => waiting.push(start));
    try {
      return await task();
    } finally {
      const next = waiting.shift();
      if (next) next();
      else running--;
    }
  };
}
