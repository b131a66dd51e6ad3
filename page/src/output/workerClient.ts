import type { OutputLanguage } from "@/model/settings";
import type { ComposedDocument, ComposerInput } from "./composerInput";
import type { ComposeKind } from "./formats";
import type { LogoHeader } from "./logoImage";
import type { PngLogo } from "./logoScale";
import { markDuration, markPhase, type PhaseLength } from "./phaseMarks";
import type { Pixels } from "./picturePng";
import type { StepPicture } from "./stepPicture";

/**
 * The work the output worker does: composing one document, readying a
 * composer, checking and scaling the logo, or writing a drawn step picture.
 */
export type WorkerJob =
  | { kind: "compose"; format: ComposeKind; input: ComposerInput; logo?: PngLogo }
  | { kind: "prepare"; format: ComposeKind; language?: OutputLanguage }
  | { kind: "logo"; bytes: Uint8Array; header: LogoHeader }
  | { kind: "picture"; pixels: Pixels };

export type WorkerRequest = WorkerJob & { id: number };

type JobResult<J extends WorkerJob> = J extends { kind: "compose" }
  ? ComposedDocument
  : J extends { kind: "prepare" }
    ? void
    : J extends { kind: "logo" }
      ? PngLogo
      : Uint8Array;

/**
 * `ready` is the worker's first word: its script loaded and runs. A reply may
 * carry the phases the worker marked on its own timeline.
 */
export type WorkerReply =
  | { ready: true }
  | { id: number; ok: true; result: unknown; marks?: PhaseLength[] }
  | { id: number; ok: false; message: string };

/** The run was cancelled, and the worker ended with the work it had in hand. */
export class Cancelled extends Error {
  constructor() {
    super("cancelled");
  }
}

/** The worker never started, so the window does the work itself. */
class WorkerUnavailable extends Error {}

interface InHand {
  // Kept whole so that the job can be posted again to a fresh worker.
  request: WorkerRequest;
  resolve(result: unknown): void;
  reject(error: Error): void;
}

let worker: Worker | undefined;
let started = false;
let unavailable = false;
let nextId = 0;
const inHand = new Map<number, InHand>();

function failAll(reason: Error) {
  const entries = [...inHand.values()];
  inHand.clear();
  for (const entry of entries) entry.reject(reason);
}

function endWorker() {
  worker?.terminate();
  worker = undefined;
  started = false;
}

/**
 * Ending the worker is the only way to stop a library in the middle of a
 * document, but the worker composes every document and logo under way. The
 * cancelled job alone fails; the others start again on a fresh worker, so a
 * preview cancelled in the editor leaves the template editor's logo alone.
 */
function cancelJob(id: number) {
  const cancelled = inHand.get(id);
  if (!cancelled) return;
  inHand.delete(id);
  endWorker();
  cancelled.reject(new Cancelled());
  if (inHand.size === 0) return;
  const fresh = startWorker();
  if (!fresh) return failAll(new WorkerUnavailable());
  for (const entry of inHand.values()) post(fresh, entry.request);
}

/**
 * Posts the job with its pictures (or a drawn picture's pixels) as fresh
 * copies whose buffers move to the worker. The web view takes a quarter of a second to a second to clone a
 * hundred full-HD pictures into a worker, each time; copying and moving
 * them costs a few milliseconds, and the page keeps its own for the next
 * format, or for posting the job again to a fresh worker.
 */
function post(target: Worker, request: WorkerRequest) {
  if (request.kind === "picture") {
    const rgba = request.pixels.rgba.slice();
    return target.postMessage({ ...request, pixels: { ...request.pixels, rgba } }, [rgba.buffer]);
  }
  if (request.kind !== "compose") return target.postMessage(request);
  const images: Record<string, StepPicture> = {};
  const moved: ArrayBuffer[] = [];
  for (const [imageId, picture] of Object.entries(request.input.images)) {
    const bytes = picture.bytes?.slice();
    images[imageId] = bytes ? { ...picture, bytes } : picture;
    if (bytes) moved.push(bytes.buffer);
  }
  target.postMessage({ ...request, input: { ...request.input, images } }, moved);
}

function startWorker(): Worker | undefined {
  if (worker || unavailable || typeof Worker === "undefined") return worker;
  let created: Worker;
  try {
    created = new Worker(new URL("./composeWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.warn("[output] no output worker; working on the page:", error);
    unavailable = true;
    return undefined;
  }
  worker = created;
  const starting = performance.now();
  created.onmessage = (event: MessageEvent<WorkerReply>) => {
    if (worker !== created) return;
    const reply = event.data;
    if ("ready" in reply) {
      started = true;
      markPhase("compose:worker start", starting);
      return;
    }
    const entry = inHand.get(reply.id);
    inHand.delete(reply.id);
    if (reply.ok) for (const mark of reply.marks ?? []) markDuration(mark.name, mark.ms);
    if (reply.ok) entry?.resolve(reply.result);
    else entry?.reject(new Error(reply.message));
  };
  created.onerror = (event) => {
    event.preventDefault();
    if (worker !== created) return;
    if (started) {
      // A worker that ran and then broke down fails what it had in hand; the
      // next run starts a fresh one.
      console.warn("[output] output worker stopped:", event.message);
      endWorker();
      failAll(new Error(event.message || "the output worker stopped"));
    } else {
      // Its script refused or broken: the page works without it from now on.
      console.warn("[output] output worker cannot start; working on the page:", event.message);
      unavailable = true;
      endWorker();
      failAll(new WorkerUnavailable());
    }
  };
  return created;
}

function inWorker<J extends WorkerJob>(job: J, signal: AbortSignal | undefined): Promise<JobResult<J>> | undefined {
  const target = startWorker();
  if (!target) return undefined;
  const id = ++nextId;
  const request = { ...job, id } satisfies WorkerRequest;
  return new Promise((resolve, reject) => {
    const cancel = () => cancelJob(id);
    const settle = () => signal?.removeEventListener("abort", cancel);
    inHand.set(id, {
      request,
      resolve: (result) => {
        settle();
        resolve(result as JobResult<J>);
      },
      reject: (error) => {
        settle();
        reject(error);
      },
    });
    signal?.addEventListener("abort", cancel, { once: true });
    post(target, request);
  });
}

/**
 * Runs the job in the output worker so the window keeps painting and taking
 * input. Only when the worker cannot start does the window do it itself
 * (`onPage`); a job that fails in a running worker fails with the worker's
 * message and is not tried again. Cancelling ends this job at once and no
 * other.
 */
export async function runOffThread<J extends WorkerJob>(
  job: J,
  onPage: () => Promise<JobResult<J>>,
  signal?: AbortSignal,
): Promise<JobResult<J>> {
  if (signal?.aborted) throw new Cancelled();
  const running = inWorker(job, signal);
  if (running) {
    try {
      return await running;
    } catch (error) {
      if (!(error instanceof WorkerUnavailable)) throw error;
    }
  }
  const result = await onPage();
  if (signal?.aborted) throw new Cancelled();
  return result;
}
