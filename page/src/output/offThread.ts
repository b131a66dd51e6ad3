import type { ComposedDocument, ComposerInput } from "./composerInput";
import { composeInThread, type ComposeKind } from "./composeInThread";
import { loadPngLogo, type PngLogo } from "./logo";
import { normalizeTemplate } from "./normalizeTemplate";

export interface ComposeRequest {
  id: number;
  kind: ComposeKind;
  input: ComposerInput;
  logo?: PngLogo;
}

export type ComposeReply = { id: number; ok: true; document: ComposedDocument } | { id: number; ok: false; message: string };

let worker: Worker | undefined;
let workerBroken = false;
let nextId = 0;
const waiting = new Map<number, { resolve(document: ComposedDocument): void; reject(error: Error): void }>();

function startWorker(): Worker | undefined {
  if (worker || workerBroken || typeof Worker === "undefined") return worker;
  try {
    worker = new Worker(new URL("./composeWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.warn("[output] no composing worker; composing on the page:", error);
    workerBroken = true;
    return undefined;
  }
  worker.onmessage = (event: MessageEvent<ComposeReply>) => {
    const reply = event.data;
    const entry = waiting.get(reply.id);
    waiting.delete(reply.id);
    if (reply.ok) entry?.resolve(reply.document);
    else entry?.reject(new Error(reply.message));
  };
  // A worker that cannot start (its script refused or broken) is given up;
  // what it had in hand is composed on the page instead.
  worker.onerror = (event) => {
    event.preventDefault();
    console.warn("[output] composing worker failed; composing on the page:", event.message);
    workerBroken = true;
    worker?.terminate();
    worker = undefined;
    for (const entry of waiting.values()) entry.reject(new WorkerGone());
    waiting.clear();
  };
  return worker;
}

class WorkerGone extends Error {}

function inWorker(request: Omit<ComposeRequest, "id">): Promise<ComposedDocument> | undefined {
  const target = startWorker();
  if (!target) return undefined;
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    target.postMessage({ ...request, id } satisfies ComposeRequest);
  });
}

/**
 * Reads the logo here, where the host can be reached, then composes in the
 * worker so the window keeps painting and taking input; without a worker the
 * page composes itself.
 */
export async function composeOffThread(kind: ComposeKind, input: ComposerInput): Promise<ComposedDocument> {
  const logo = await loadPngLogo(normalizeTemplate(input.templateSettings).logoPath);
  const running = inWorker({ kind, input, logo });
  if (running) {
    try {
      return await running;
    } catch (error) {
      // Whatever the worker could not do is tried once on the page, whose
      // error, if it fails too, is the one the user sees.
      if (!(error instanceof WorkerGone)) console.warn("[output] composing in the worker failed; trying on the page:", error);
    }
  }
  return composeInThread(kind, input, logo);
}
