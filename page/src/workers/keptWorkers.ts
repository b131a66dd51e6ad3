import type { JobReply, JobRequest } from "./jobMessages";

export interface KeptWorkersOptions<J> {
  /** Makes one worker; a throw means no worker here. */
  start: () => Worker;
  /** Names the work in the console. */
  label: string;
  /** How many workers may run side by side. */
  workers?: number;
  /** How many jobs one worker is handed at once; the rest wait their turn. */
  jobsEach?: number;
  /** The error a cancelled job fails with. */
  cancelled: () => Error;
  /**
   * The job as posted, and the buffers that move rather than being copied;
   * asked at every post, so a job posted again after a cancel carries its
   * own data whole.
   */
  send?: (job: J) => [J, Transferable[]];
  /** Told when a worker first says it is ready. */
  onReady?: () => void;
  /** Ends a worker left without work this long, giving its memory back; kept for good without. */
  idleMs?: number;
}

export interface KeptWorkers<J> {
  /** Runs the job in a worker, or with `here` on the page once no worker can. */
  run<R>(job: J, here: () => Promise<R>, signal?: AbortSignal): Promise<R>;
}

interface Job<J> {
  id: number;
  job: J;
  here: () => Promise<unknown>;
  resolve(result: unknown): void;
  reject(error: unknown): void;
}

interface Kept<J> {
  worker: Worker;
  inHand: Map<number, Job<J>>;
  /** Whether it said it is ready, so that its script runs. */
  spoke: boolean;
  idle?: ReturnType<typeof setTimeout>;
}

/**
 * Workers kept for many jobs, started as the jobs come. When no worker
 * starts, or one that never said it is ready stops, the page takes every job
 * over, those in hand and those to come. One that said it is ready and then
 * stops fails the jobs it held, and the next job starts a fresh one.
 * Cancelling a job in hand ends its worker, the only way to stop the work in
 * the middle; the worker's other jobs start again on a fresh one. Replies of
 * an ended worker, and for jobs no longer in hand, are not taken.
 */
export function keptWorkers<J>(options: KeptWorkersOptions<J>): KeptWorkers<J> {
  const { label, cancelled, send } = options;
  const workers = options.workers ?? 1;
  const jobsEach = options.jobsEach ?? Infinity;
  const kept: Kept<J>[] = [];
  const waiting: Job<J>[] = [];
  let failed = false;
  let nextId = 0;

  const onPage = (job: Job<J>) => void Promise.resolve().then(job.here).then(job.resolve, job.reject);

  function end(holder: Kept<J>) {
    clearTimeout(holder.idle);
    holder.worker.terminate();
    kept.splice(kept.indexOf(holder), 1);
  }

  function lose(reason: unknown) {
    console.warn(`[${label}] the worker stopped; working on the page:`, reason);
    failed = true;
    const jobs = [...kept.flatMap((holder) => [...holder.inHand.values()]), ...waiting];
    for (const holder of [...kept]) end(holder);
    waiting.length = 0;
    for (const job of jobs) onPage(job);
  }

  function startOne(): Kept<J> | null {
    let worker: Worker;
    try {
      worker = options.start();
    } catch (error) {
      lose(error);
      return null;
    }
    const holder: Kept<J> = { worker, inHand: new Map(), spoke: false };
    worker.onmessage = (event: MessageEvent<JobReply<unknown>>) => {
      if (!kept.includes(holder)) return;
      const reply = event.data;
      if ("ready" in reply) {
        holder.spoke = true;
        options.onReady?.();
        return;
      }
      const job = holder.inHand.get(reply.id);
      if (!job) return;
      holder.inHand.delete(reply.id);
      if (reply.ok) job.resolve(reply.result);
      else job.reject(new Error(reply.message));
      pump();
      if (holder.inHand.size === 0 && options.idleMs !== undefined) {
        holder.idle = setTimeout(() => kept.includes(holder) && holder.inHand.size === 0 && end(holder), options.idleMs);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (!kept.includes(holder)) return;
      if (!holder.spoke) return lose(event.message);
      console.warn(`[${label}] the worker stopped:`, event.message);
      end(holder);
      const failure = new Error(event.message || `the ${label} worker stopped`);
      for (const job of holder.inHand.values()) job.reject(failure);
      pump();
    };
    kept.push(holder);
    return holder;
  }

  /** Hands waiting jobs to workers with room, starting workers up to their number. */
  function pump() {
    while (waiting.length > 0 && !failed) {
      const holder = kept.find((candidate) => candidate.inHand.size < jobsEach) ?? (kept.length < workers ? startOne() : null);
      if (!holder) return;
      const job = waiting.shift()!;
      clearTimeout(holder.idle);
      holder.inHand.set(job.id, job);
      try {
        const [message, transfer] = send ? send(job.job) : [job.job, []];
        holder.worker.postMessage({ id: job.id, job: message } satisfies JobRequest<J>, transfer);
      } catch (error) {
        holder.inHand.delete(job.id);
        job.reject(error);
      }
    }
  }

  function drop(job: Job<J>) {
    const queued = waiting.indexOf(job);
    if (queued >= 0) waiting.splice(queued, 1);
    const holder = kept.find((candidate) => candidate.inHand.has(job.id));
    if (holder) {
      holder.inHand.delete(job.id);
      end(holder);
      waiting.unshift(...holder.inHand.values());
    }
    job.reject(cancelled());
    pump();
  }

  return {
    run<R>(job: J, here: () => Promise<R>, signal?: AbortSignal): Promise<R> {
      if (signal?.aborted) return Promise.reject(cancelled());
      return new Promise<R>((resolve, reject) => {
        const onAbort = () => drop(entry);
        const settle = () => signal?.removeEventListener("abort", onAbort);
        const entry: Job<J> = {
          id: ++nextId,
          job,
          here,
          resolve: (result) => (settle(), resolve(result as R)),
          reject: (error) => (settle(), reject(error)),
        };
        signal?.addEventListener("abort", onAbort, { once: true });
        if (failed || typeof Worker === "undefined") return onPage(entry);
        waiting.push(entry);
        pump();
      });
    },
  };
}
