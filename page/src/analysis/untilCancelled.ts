import { abortError } from "./proxy/retry";

/**
 * Settles with `work`, or rejects with the abort error "Pipeline cancelled"
 * as soon as the signal fires. A host command cannot be stopped from the
 * page: it runs to its end on the host, and its late reply is dropped.
 */
export function untilCancelled<T>(work: Promise<T>, signal: AbortSignal): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const cancel = () => {
      work.catch(() => {});
      reject(abortError("Pipeline cancelled"));
    };
    if (signal.aborted) return cancel();
    signal.addEventListener("abort", cancel, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener("abort", cancel);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", cancel);
        reject(error);
      },
    );
  });
}
