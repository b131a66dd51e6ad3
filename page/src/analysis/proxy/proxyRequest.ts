import { httpFetch, type HttpResponse, MediaFile, MediaForm } from "@/bridge";
import { parseReplyJson } from "./replyJson";
import { ApiError, apiErrorFromResponse } from "./retry";

// One request to the AI proxy (or the upload address it hands out), sent
// through the host's HTTP facility with a time limit of its own: a proxy
// that stops answering must not hold the analysis for ever. The limit is on
// the answer: it starts once the body has gone out, since a video on a slow
// line may take as long as it needs (the host ends a body that stops
// moving). Running out of time is a TypeError, like any other failure on
// the network, so the caller's retries treat it the same way; the run's
// own cancellation still rejects with the HTTP client's cancellation text.

export const SESSION_HEADER = "X-Analysis-Session";

export interface ProxyCall {
  /** Opens the ApiError and the time-out messages, e.g. "Gemini API". */
  label: string;
  timeoutMs: number;
  signal?: AbortSignal;
  /** A longer reply body is not read; the request rejects with the bridge's ResponseTooLargeError. */
  maxReplyBytes?: number;
}

export interface ProxyRequestInit {
  method: string;
  headers: Record<string, string>;
  body?: string | Uint8Array | MediaFile | MediaForm;
}

/** The base URL and the path joined as they are, with no slash added or removed. */
export function proxyUrl(baseUrl: string, path: string): string {
  return baseUrl + path;
}

/** A POST with a compact JSON body (or one written as UTF-8 bytes already) and the session header. */
export function jsonPost(sessionId: string, value: unknown, headers: Record<string, string> = {}): ProxyRequestInit {
  return {
    method: "POST",
    headers: { [SESSION_HEADER]: sessionId, ...headers, "Content-Type": "application/json" },
    // Byte arrays may come from another realm (a TextEncoder's), so no instanceof.
    body: ArrayBuffer.isView(value) ? (value as Uint8Array) : JSON.stringify(value),
  };
}

export function timeoutMessage(label: string, timeoutMs: number): string {
  return `${label}: ${Math.round(timeoutMs / 1000)} 秒以内に応答がありませんでした`;
}

// Bodies the host reads from the disk report when they have gone out.
const isStreamed = (body: ProxyRequestInit["body"]) => body instanceof MediaFile || body instanceof MediaForm;

/**
 * Sends the request and reads its reply with `read`, within the time limit
 * counted from when the body has gone out. A status outside 200-299 throws
 * the ApiError of the call's label without reading the body.
 */
export async function sendProxyRequest<T>(
  call: ProxyCall,
  url: string,
  init: ProxyRequestInit,
  read: (response: HttpResponse) => Promise<T>,
): Promise<T> {
  const controller = new AbortController();
  const onAbort = () => controller.abort();
  call.signal?.addEventListener("abort", onAbort, { once: true });
  if (call.signal?.aborted) controller.abort();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const startClock = () => {
    timer ??= setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, call.timeoutMs);
  };
  const streamed = isStreamed(init.body);
  if (!streamed) startClock();
  try {
    const response = await httpFetch(url, {
      ...init,
      signal: controller.signal,
      maxBodyBytes: call.maxReplyBytes,
      // A model may think for minutes before its first byte; the call's own
      // limit is the one that ends that wait.
      answerWaitMs: call.timeoutMs,
      ...(streamed
        ? {
            onProgress: (sent: number, total: number) => {
              if (sent >= total) startClock();
            },
          }
        : {}),
    });
    // An answer before the whole body went out starts the clock too.
    startClock();
    if (!response.ok) throw await refusalOf(response, call.label);
    return await read(response);
  } catch (error) {
    if (timedOut && !call.signal?.aborted) throw new TypeError(timeoutMessage(call.label, call.timeoutMs));
    throw error;
  } finally {
    clearTimeout(timer);
    call.signal?.removeEventListener("abort", onAbort);
  }
}

/** The error codes with which the service refuses the sign-in itself. */
const TOKEN_REFUSALS: ReadonlySet<unknown> = new Set(["TOKEN_INVALID", "TOKEN_EXPIRED"]);

/**
 * The ApiError of a refusal. Only a 401's body is read, for the service's
 * error code: one that refuses the token itself ends the sign-in.
 */
async function refusalOf(response: HttpResponse, label: string): Promise<ApiError> {
  const error = apiErrorFromResponse(response, label);
  if (response.status !== 401) return error;
  let code: unknown;
  try {
    code = (JSON.parse(await response.text()) as { error?: { code?: unknown } } | null)?.error?.code;
  } catch {
    return error;
  }
  return TOKEN_REFUSALS.has(code) ? new ApiError(error.message, error.statusCode, false, true) : error;
}

/**
 * The reply's body as JSON. A body that is no JSON is the proxy's fault, not
 * the user's: the parser's own words stay in the error's detail for the log.
 */
export async function readJson(response: HttpResponse): Promise<unknown> {
  return parseReplyJson(await response.text());
}

/** The reply's body as it came, for a reader that decodes it elsewhere. */
export function readBytes(response: HttpResponse): Promise<Uint8Array> {
  return response.bytes();
}
