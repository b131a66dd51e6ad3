import { abortError } from "./proxy/retry";

/**
 * Settles with `work`, or rejects with the abort error "Pipeline cancelled"
 * as soon as the signal fires. The late reply of the host command is
 * dropped; the host stops an analysis command itself when the run tells it
 * of the cancel.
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
