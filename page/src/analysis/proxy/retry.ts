// How the analysis tells its proxy failures apart and which of them earn
// another attempt: a reply with a bad status (ApiError), an answer that is
// no usable JSON (JsonRepairError, never retried), a transport failure
// (TypeError, as the page's HTTP client reports it) or a cancellation.

/** The statuses a later attempt may well get past; 504 and the other 5xx are not among them. */
export const RETRYABLE_STATUSES: ReadonlySet<number> = new Set([429, 500, 502, 503]);

/** A proxy reply with a status outside 200-299. Its message is what the user sees. */
export class ApiError extends Error {
  override name = "ApiError";

  constructor(
    message: string,
    readonly statusCode: number,
    readonly isRetryable: boolean,
    /** The proxy refused the user's sign-in itself: the token is invalid or has expired. */
    readonly tokenRefused = false,
  ) {
    super(message);
  }
}

/** Where the user reads an answer's fault: a catalogue message and what fills it. */
export interface AnswerFault {
  key: string;
  values?: Record<string, string | number>;
  /** What went wrong underneath, for the log only: a parser's text may hold anything, NUL included. */
  detail?: string;
}

/**
 * An answer that cannot be read as JSON or is no valid manual. With a
 * `fault` the user sees that catalogue message in the interface language
 * instead of `message`.
 */
export class JsonRepairError extends Error {
  override name = "JsonRepairError";

  constructor(
    message: string,
    readonly fault?: AnswerFault,
  ) {
    super(message);
  }
}

/** "<label>: HTTP <code> <status text>"; the reply's body is not read. */
export function apiErrorFromResponse(response: { status: number; statusText: string }, label: string): ApiError {
  const { status, statusText } = response;
  return new ApiError(`${label}: HTTP ${status} ${statusText}`, status, RETRYABLE_STATUSES.has(status));
}

export function isRetryableError(error: unknown): boolean {
  if (error instanceof ApiError) return error.isRetryable;
  return error instanceof TypeError;
}

export function isAbortError(error: unknown): boolean {
  return error instanceof DOMException && error.name === "AbortError";
}

export function abortError(message: string): DOMException {
  return new DOMException(message, "AbortError");
}

/** Ends a run between its phases once it has been cancelled. */
export function throwIfCancelled(signal: AbortSignal): void {
  if (signal.aborted) throw abortError("Pipeline cancelled");
}

/**
 * Resolves after `ms`, or rejects with an abort error of `message` as soon as
 * the signal fires (at once when it already has).
 */
export function abortableDelay(ms: number, signal: AbortSignal | undefined, message: string): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(abortError(message));
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortError(message));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener("abort", onAbort);
      resolve();
    }, ms);
    signal?.addEventListener("abort", onAbort, { once: true });
  });
}

export interface RetryOptions {
  /** Further attempts after the first. */
  maxRetries?: number;
  /** The first wait; each later wait doubles it. */
  initialDelayMs?: number;
  signal?: AbortSignal;
}

const RETRY_CANCELLED = "Operation cancelled";

/**
 * Runs `attempt` until it succeeds, fails with an error not worth repeating,
 * or the retries are spent; waits initialDelayMs × 2^s after attempt s.
 * Each attempt starts from scratch. A cancellation before an attempt or
 * during a wait rejects with the abort error "Operation cancelled".
 */
export async function withRetry<T>(attempt: () => Promise<T>, options: RetryOptions = {}): Promise<T> {
  const { maxRetries = 2, initialDelayMs = 1000, signal } = options;
  for (let s = 0; ; s += 1) {
    if (signal?.aborted) throw abortError(RETRY_CANCELLED);
    try {
      return await attempt();
    } catch (error) {
      if (isAbortError(error) || !isRetryableError(error) || s >= maxRetries) throw error;
    }
    await abortableDelay(initialDelayMs * 2 ** s, signal, RETRY_CANCELLED);
  }
}
