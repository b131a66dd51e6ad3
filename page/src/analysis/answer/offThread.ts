import { abortError } from "../proxy/retry";

/**
 * One job in a worker of its own, so the window keeps painting: `input` goes
 * to the worker that `start` makes, and its one reply is the result. Only
 * when no worker starts, or one stops, does the window run `here` itself;
 * the callers keep that affordable. A cancel ends the worker at once.
 */
export function offThread<I, O>(
  start: () => Worker,
  input: I,
  here: (input: I) => O | Promise<O>,
  signal?: AbortSignal,
): Promise<O> {
  if (signal?.aborted) return Promise.reject(abortError("Operation cancelled"));
  const runHere = () => Promise.resolve().then(() => here(input));
  if (typeof Worker === "undefined") return runHere();
  let worker: Worker;
  try {
    worker = start();
  } catch (error) {
    console.warn("[analysis] no worker; working on the page:", error);
    return runHere();
  }
  return new Promise((resolve, reject) => {
    const end = () => {
      worker.terminate();
      signal?.removeEventListener("abort", cancel);
    };
    const cancel = () => {
      end();
      reject(abortError("Operation cancelled"));
    };
    worker.onmessage = (event: MessageEvent<O>) => {
      end();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      end();
      console.warn("[analysis] the worker stopped; working on the page:", event.message);
      runHere().then(resolve, reject);
    };
    signal?.addEventListener("abort", cancel, { once: true });
    worker.postMessage(input);
  });
}
