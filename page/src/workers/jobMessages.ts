/**
 * What a kept worker and its page say to each other: the page sends each job
 * under an id of its own, the worker answers each id once. A worker may say
 * `ready` first, once its script runs: from then on a breakdown is the work's
 * fault, not the worker's, and the page does not take the work over.
 */
export interface JobRequest<J> {
  id: number;
  job: J;
}

export type JobReply<R> = { ready: true } | { id: number; ok: true; result: R } | { id: number; ok: false; message: string };

/** What the worker's handler gives back: the result and the buffers it moves rather than copies. */
export interface Answer<R> {
  result: R;
  transfer?: Transferable[];
}

export interface ServeOptions {
  /** Says `ready` as soon as the script runs. */
  announce?: boolean;
  /** The message a failed job's error carries back. */
  describe?: (error: unknown) => string;
}

const plainText = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The worker's side: every job the page sends is handed to `handle`, and its answer or error goes back under the job's id. */
export function serveJobs<J, R>(handle: (job: J) => Promise<Answer<R>> | Answer<R>, options: ServeOptions = {}): void {
  // The worker's own global, as far as the jobs need it.
  const scope = self as unknown as {
    onmessage: ((event: MessageEvent<JobRequest<J>>) => void) | null;
    postMessage(message: JobReply<R>, transfer?: Transferable[]): void;
  };
  const describe = options.describe ?? plainText;
  scope.onmessage = async (event) => {
    const { id, job } = event.data;
    try {
      const { result, transfer = [] } = await handle(job);
      scope.postMessage({ id, ok: true, result } satisfies JobReply<R>, transfer);
    } catch (error) {
      scope.postMessage({ id, ok: false, message: describe(error) || plainText(error) } satisfies JobReply<R>);
    }
  };
  if (options.announce) scope.postMessage({ ready: true } satisfies JobReply<R>);
}
