import { i18n } from "@/i18n";
import { untilAborted } from "@/model/untilAborted";
import { Channel, invokeFacility } from "./invoke";

// The page's HTTP client: every request to the AI proxy and the video upload
// leaves through the host's HTTP facility, never through the web view's own
// fetch, so the host's URL allow-list applies to all of them.

/**
 * A file of the app's media folder as a body, or as a file part of a
 * `MediaForm`: the host reads it from the disk as the request goes out, so
 * its bytes never enter the page. The host refuses any other file.
 */
export class MediaFile {
  constructor(
    readonly path: string,
    /** The file name and type a form part states; unused for a whole body. */
    readonly name = "",
    readonly type = "",
  ) {}
}

/** A multipart form like FormData, whose file parts may be media files. */
export class MediaForm {
  readonly entries: [string, string | MediaFile][] = [];
  append(name: string, value: string | MediaFile): void {
    this.entries.push([name, value]);
  }
}

export interface HttpRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string | Uint8Array | ArrayBuffer | Blob | FormData | MediaFile | MediaForm;
  signal?: AbortSignal;
  /** Reading a longer body stops at this many bytes and rejects with a ResponseTooLargeError. */
  maxBodyBytes?: number;
  /** Hears how much of the body has gone out; the last call has `sent` equal to `total`. */
  onProgress?: (sent: number, total: number) => void;
  /**
   * How long the host lets the line stay silent while the answer's head is
   * awaited, once the body has gone out, where that is longer than its stall
   * limit: for a service that thinks before it answers.
   */
  answerWaitMs?: number;
}

/**
 * A whole count the host takes: no wait for NaN, and for Infinity or any
 * huge wait the largest count JSON carries exactly, which the host reads as
 * the longest it allows.
 */
export function answerWaitArgument(ms: number): number {
  if (Number.isNaN(ms)) return 0;
  return Math.min(Number.MAX_SAFE_INTEGER, Math.max(0, Math.round(ms)));
}

/** The size in bytes of a media file, as the host would send it; rejects with the host's refusal. */
export function mediaFileSize(path: string): Promise<number> {
  return invokeFacility<number>("plugin:http|body_file_size", { path });
}

export interface HttpResponse {
  /** True for a status from 200 to 299. */
  readonly ok: boolean;
  readonly status: number;
  /** The standard reason phrase of the status, whatever the server sent. */
  readonly statusText: string;
  /** A standard Headers object: names match in any case, repeats read joined with ", ". */
  readonly headers: Headers;
  /** The address that answered, after redirects. */
  readonly url: string;
  /** The body is read from the host once; the four readers share that read. */
  text(): Promise<string>;
  json(): Promise<unknown>;
  arrayBuffer(): Promise<ArrayBuffer>;
  /** The body's bytes as read, not copied: a reader that hands them on decodes them elsewhere. */
  bytes(): Promise<Uint8Array>;
}

/** A body longer than the request's `maxBodyBytes`; the rest of it is never read. */
export class ResponseTooLargeError extends Error {
  override name = "ResponseTooLargeError";

  constructor(readonly limitBytes: number) {
    super(`the response body is longer than ${limitBytes} bytes`);
  }
}

/** The rejection when the signal stops a request before it leaves or while its body is read. */
export const REQUEST_CANCELLED = "Request cancelled";

// How the host words a failure on the network (refused, reset, timed out,
// no answer); its refusals of a URL and its cancellations read otherwise.
const TRANSPORT_FAILURE_PREFIX = "HTTP request failed";

// The host ends a request once no byte has moved either way for its stall
// limit, while the body goes out or while the answer should come back.
const STALLED = /^HTTP request failed: the (answer|request body) stalled/;

/**
 * A request the host ended because nothing moved on the line for its stall
 * limit: a time-out, worded as the catalogue's message in the interface
 * language. A TypeError, so callers try again as for any transport failure.
 */
export class RequestStalledError extends TypeError {
  override name = "RequestStalledError";

  constructor(readonly hostText: string) {
    super(i18n.t("common.requestStalled"));
  }
}

/**
 * Whether a request failed because the network did not carry it: no
 * connection could be made, or one broke before the answer was in. A
 * stalled line and the host's refusal of a URL read otherwise. Besides a
 * failure of `httpFetch`, this reads the text of a host command that sends
 * a request of its own (the analysis session's), which the host marks the
 * same way.
 */
export function isUnreachable(error: unknown): boolean {
  if (typeof error === "string") return error.startsWith(TRANSPORT_FAILURE_PREFIX) && !STALLED.test(error);
  return error instanceof TypeError && !(error instanceof RequestStalledError) && error.message.startsWith(TRANSPORT_FAILURE_PREFIX);
}

// A transport failure becomes a TypeError, as the web platform's fetch
// reports one, so callers can tell it from a refusal and try again.
function asTransportFailure(error: unknown): unknown {
  if (typeof error !== "string" || !error.startsWith(TRANSPORT_FAILURE_PREFIX)) return error;
  if (!STALLED.test(error)) return new TypeError(error);
  console.warn("[http]", error);
  return new RequestStalledError(error);
}

/** What `plugin:http|fetch_send` resolves with. */
interface FetchSendReply {
  status: number;
  status_text: string;
  url: string;
  headers: [string, string][];
  response_id: number;
}

/** Bytes from the page, or a media file the host reads itself. */
type BodyPart = Uint8Array | { path: string };

interface EncodedBody {
  parts: BodyPart[];
  contentType?: string;
}

// Bytes alone travel as before; a body with a file goes as its parts.
function bodyArguments(body: EncodedBody | undefined): Record<string, unknown> {
  if (!body) return { body: null };
  const [first] = body.parts;
  // Byte arrays may come from another realm (a TextEncoder's), so no instanceof.
  if (body.parts.length === 1 && ArrayBuffer.isView(first)) return { body: first };
  return { bodyParts: body.parts };
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function cancelRequest(requestId: number): void {
  invokeFacility("plugin:http|fetch_cancel", { requestId }).catch(() => {});
}

function cancelBody(responseId: number): void {
  invokeFacility("plugin:http|fetch_cancel_body", { responseId }).catch(() => {});
}

// A response dropped without its body read would keep the host's buffer.
const unreadBodies =
  typeof FinalizationRegistry === "function" ? new FinalizationRegistry<number>(cancelBody) : undefined;

/**
 * Sends one request through the host. A transport failure rejects with a
 * TypeError carrying the host's text; every other failure with a plain
 * string: the host's text for a refused URL, "Request cancelled" when the
 * signal fires before the request leaves or while the body is read, and the
 * host's "Request canceled" when it fires while the host waits for the reply.
 */
export async function httpFetch(url: string, init: HttpRequestInit = {}): Promise<HttpResponse> {
  const { signal } = init;
  if (signal?.aborted) throw REQUEST_CANCELLED;
  const method = init.method ?? "GET";
  const headers = Object.entries(init.headers ?? {});
  const body = await encodeBody(init.body);
  if (body?.contentType && !headers.some(([name]) => name.toLowerCase() === "content-type")) {
    headers.push(["Content-Type", body.contentType]);
  }
  if (signal?.aborted) throw REQUEST_CANCELLED;

  const { onProgress } = init;
  const progress = onProgress
    ? new Channel<{ sent: number; total: number }>(({ sent, total }) => onProgress(sent, total))
    : undefined;
  let reply: FetchSendReply;
  try {
    const requestId = await invokeFacility<number>("plugin:http|fetch", {
      method,
      url,
      headers,
      ...bodyArguments(body),
      ...(progress ? { onProgress: progress } : {}),
      ...(init.answerWaitMs !== undefined ? { answerWaitMs: answerWaitArgument(init.answerWaitMs) } : {}),
    });
    if (signal?.aborted) {
      cancelRequest(requestId);
      throw REQUEST_CANCELLED;
    }

    const onAbort = () => cancelRequest(requestId);
    signal?.addEventListener("abort", onAbort, { once: true });
    try {
      reply = await invokeFacility<FetchSendReply>("plugin:http|fetch_send", { requestId });
    } catch (error) {
      throw asTransportFailure(error);
    } finally {
      signal?.removeEventListener("abort", onAbort);
    }
  } finally {
    // The body has gone out once the reply is in: nothing more to hear.
    progress?.close();
  }
  if (signal?.aborted) {
    cancelBody(reply.response_id);
    throw REQUEST_CANCELLED;
  }
  return makeResponse(reply, method.toUpperCase() !== "HEAD", signal, init.maxBodyBytes);
}

function makeResponse(
  reply: FetchSendReply,
  methodHasBody: boolean,
  signal?: AbortSignal,
  maxBodyBytes = Number.POSITIVE_INFINITY,
): HttpResponse {
  const headers = new Headers();
  for (const [name, value] of reply.headers) {
    try {
      headers.append(name, value);
    } catch {
      // A header the platform cannot hold is left out rather than failing the response.
    }
  }
  const hasBody = methodHasBody && !NULL_BODY_STATUSES.has(reply.status);
  if (!hasBody) cancelBody(reply.response_id);

  let read: Promise<Uint8Array> | undefined;
  const response: HttpResponse = {
    ok: reply.status >= 200 && reply.status <= 299,
    status: reply.status,
    statusText: reply.status_text,
    headers,
    url: reply.url,
    text: async () => new TextDecoder().decode(await bytes()),
    json: async () => JSON.parse(new TextDecoder().decode(await bytes())) as unknown,
    arrayBuffer: async () => {
      const all = await bytes();
      return all.byteOffset === 0 && all.byteLength === all.buffer.byteLength
        ? (all.buffer as ArrayBuffer)
        : (all.slice().buffer as ArrayBuffer);
    },
    bytes: () => bytes(),
  };
  const bytes = () => {
    if (!read) {
      unreadBodies?.unregister(response);
      read = hasBody ? readBody(reply.response_id, signal, maxBodyBytes, headers) : Promise.resolve(new Uint8Array());
    }
    return read;
  };
  if (hasBody) unreadBodies?.register(response, reply.response_id, response);
  return response;
}

async function readBody(
  responseId: number,
  signal: AbortSignal | undefined,
  maxBytes: number,
  headers: Headers,
): Promise<Uint8Array> {
  // A length announced beyond the limit is refused before a byte is read.
  if (Number(headers.get("content-length") ?? 0) > maxBytes) {
    cancelBody(responseId);
    throw new ResponseTooLargeError(maxBytes);
  }
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const chunk = await untilAborted(
      invokeFacility<Uint8Array>("plugin:http|fetch_read_body", { responseId }).catch((error: unknown) => {
        throw asTransportFailure(error);
      }),
      signal,
      () => {
        cancelBody(responseId);
        return REQUEST_CANCELLED;
      },
    );
    if (chunk.byteLength === 0) break;
    total += chunk.byteLength;
    if (total > maxBytes) {
      cancelBody(responseId);
      throw new ResponseTooLargeError(maxBytes);
    }
    chunks.push(chunk);
  }
  if (chunks.length === 1) return chunks[0];
  const all = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    all.set(chunk, offset);
    offset += chunk.byteLength;
  }
  return all;
}

async function encodeBody(body: HttpRequestInit["body"]): Promise<EncodedBody | undefined> {
  if (body === undefined || body === null) return undefined;
  if (typeof body === "string") {
    return { parts: [new TextEncoder().encode(body)], contentType: "text/plain;charset=UTF-8" };
  }
  // Byte arrays may come from another realm here too (a worker's, a TextEncoder's).
  if (ArrayBuffer.isView(body)) return { parts: [new Uint8Array(body.buffer, body.byteOffset, body.byteLength)] };
  if (body instanceof ArrayBuffer) return { parts: [new Uint8Array(body)] };
  if (body instanceof MediaFile) return { parts: [{ path: body.path }], contentType: body.type || undefined };
  if (body instanceof FormData) return encodeMultipart([...body.entries()]);
  if (body instanceof MediaForm) return encodeMultipart(body.entries);
  return { parts: [new Uint8Array(await body.arrayBuffer())], contentType: body.type || undefined };
}

// Line breaks in names and text values travel as CRLF, as a browser sends a form.
function normalizeLineBreaks(text: string): string {
  return text.replace(/\r\n|\r|\n/g, "\r\n");
}

// Quotes and line breaks would end the quoted name in the part header.
function escapeQuoted(text: string): string {
  return text.replace(/\n/g, "%0A").replace(/\r/g, "%0D").replace(/"/g, "%22");
}

function randomBoundary(): string {
  const random = crypto.getRandomValues(new Uint8Array(16));
  return "----QuorvalentFormBoundary" + Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
}

// The page's own bytes are joined into runs; a media file stays a part of
// its own for the host to read.
async function encodeMultipart(entries: [string, string | File | MediaFile][]): Promise<EncodedBody> {
  const boundary = randomBoundary();
  const parts: BodyPart[] = [];
  let run: BlobPart[] = [];
  const endRun = async () => {
    if (run.length > 0) parts.push(new Uint8Array(await new Blob(run).arrayBuffer()));
    run = [];
  };
  for (const [name, value] of entries) {
    const disposition = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeQuoted(normalizeLineBreaks(name))}"`;
    if (typeof value === "string") {
      run.push(`${disposition}\r\n\r\n${normalizeLineBreaks(value)}\r\n`);
      continue;
    }
    const type = value.type || "application/octet-stream";
    run.push(`${disposition}; filename="${escapeQuoted(value.name)}"\r\nContent-Type: ${type}\r\n\r\n`);
    if (value instanceof MediaFile) {
      await endRun();
      parts.push({ path: value.path });
    } else {
      run.push(value);
    }
    run.push("\r\n");
  }
  run.push(`--${boundary}--\r\n`);
  await endRun();
  return { parts, contentType: `multipart/form-data; boundary=${boundary}` };
}
