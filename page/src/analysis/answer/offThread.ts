import { inWorker } from "@/workers/workerJob";
import { abortError } from "../proxy/retry";

/**
 * One job of the analysis in a worker of its own, so the window keeps
 * painting: `input` goes to the worker that `start` makes, and its one reply
 * is the result. Only when no worker starts, or one stops, does the window
 * run `here` itself; the callers keep that affordable. A cancel ends the
 * worker at once.
 */
export function offThread<I, O>(
  start: () => Worker,
  input: I,
  here: (input: I) => O | Promise<O>,
  signal?: AbortSignal,
): Promise<O> {
  return inWorker<I, O>({ start, input, here, signal, label: "analysis", cancelled: () => abortError("Operation cancelled") });
}
