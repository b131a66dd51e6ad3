/**
 * A reply that comes in pieces: each one is added to what came before, until
 * a piece says the whole has come.
 */
export interface Pieces<M, O> {
  first: O;
  add(soFar: O, piece: M): { soFar: O; whole: boolean };
}

export interface WorkerJobOptions<I, O, M = O> {
  /** Makes the job's worker; a throw means no worker here. */
  start: () => Worker;
  input: I;
  /** Buffers of `input` that move to the worker rather than being copied. */
  transfer?: Transferable[];
  /** The same work on the page, for when no worker starts or one stops. */
  here: (input: I) => O | Promise<O>;
  /** Names the work in the console. */
  label: string;
  signal?: AbortSignal;
  /** The error a cancelled job fails with. */
  cancelled?: () => Error;
  /** The reply's pieces; without them the worker's one message is the result. */
  pieces?: Pieces<M, O>;
}

const cancelledJob = () => new DOMException("Operation cancelled", "AbortError");

/**
 * One job in a worker of its own, so the window keeps painting; the worker
 * ends with its reply. Only when no worker starts, or one stops, does the
 * window run `here` itself; the callers keep that affordable. A cancel ends
 * the worker at once, and nothing it says after counts.
 */
export function inWorker<I, O, M = O>(options: WorkerJobOptions<I, O, M>): Promise<O> {
  const { input, here, label, signal, pieces } = options;
  const cancelled = options.cancelled ?? cancelledJob;
  if (signal?.aborted) return Promise.reject(cancelled());
  const runHere = () => Promise.resolve().then(() => here(input));
  if (typeof Worker === "undefined") return runHere();
  let worker: Worker;
  try {
    worker = options.start();
  } catch (error) {
    console.warn(`[${label}] no worker; working on the page:`, error);
    return runHere();
  }
  return new Promise<O>((resolve, reject) => {
    let soFar = pieces?.first as O;
    let over = false;
    const end = () => {
      over = true;
      worker.terminate();
      signal?.removeEventListener("abort", cancel);
    };
    const cancel = () => {
      end();
      reject(cancelled());
    };
    worker.onmessage = (event: MessageEvent<M>) => {
      if (over) return;
      if (!pieces) {
        end();
        return resolve(event.data as unknown as O);
      }
      try {
        const taken = pieces.add(soFar, event.data);
        soFar = taken.soFar;
        if (!taken.whole) return;
        end();
        resolve(soFar);
      } catch (failure) {
        end();
        reject(failure);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (over) return;
      end();
      console.warn(`[${label}] the worker stopped; working on the page:`, event.message);
      runHere().then(resolve, reject);
    };
    signal?.addEventListener("abort", cancel, { once: true });
    worker.postMessage(input, options.transfer ?? []);
  });
}
