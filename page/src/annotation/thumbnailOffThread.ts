import type { Annotation, CropRect } from "@/model/annotation";
import { drawThumbnail, type ThumbnailBox } from "./thumbnailDrawing";

export interface ThumbnailJob {
  id: number;
  png: ArrayBuffer;
  annotations: Annotation[] | undefined;
  crop: CropRect | undefined;
  box: ThumbnailBox;
}

export type ThumbnailReply = { id: number; thumbnail: Blob } | { id: number; error: string };

interface Waiting {
  resolve: (thumbnail: Blob) => void;
  reject: (error: Error) => void;
  /** Draws the job on the page instead, when the worker is lost. */
  here: () => Promise<Blob>;
}

// One worker for every thumbnail of the page: a list of hundreds would
// otherwise start as many.
let worker: Worker | null = null;
let workerFailed = false;
let nextId = 1;
const waiting = new Map<number, Waiting>();

function lose(reason: unknown): void {
  console.warn("[thumbnails] the worker stopped; drawing on the page:", reason);
  workerFailed = true;
  worker?.terminate();
  worker = null;
  const jobs = [...waiting.values()];
  waiting.clear();
  for (const job of jobs) job.here().then(job.resolve, job.reject);
}

function thumbnailWorker(): Worker | null {
  if (worker || workerFailed) return worker;
  try {
    worker = new Worker(new URL("./thumbnailWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    lose(error);
    return null;
  }
  worker.onmessage = (event: MessageEvent<ThumbnailReply>) => {
    const job = waiting.get(event.data.id);
    if (!job) return;
    waiting.delete(event.data.id);
    if ("thumbnail" in event.data) job.resolve(event.data.thumbnail);
    else job.reject(new Error(event.data.error));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    lose(event.message);
  };
  return worker;
}

/**
 * The thumbnail of a PNG screenshot, drawn in a worker (on the page only
 * where no worker starts). The worker gets a copy of the bytes, so they
 * are still there to draw from on the page if it stops meanwhile.
 */
export function drawThumbnailOffThread(
  png: Uint8Array,
  annotations: Annotation[] | undefined,
  crop: CropRect | undefined,
  box: ThumbnailBox,
): Promise<Blob> {
  const here = () => drawThumbnail(new Blob([png as BlobPart], { type: "image/png" }), annotations, crop, box);
  const target = thumbnailWorker();
  if (!target) return here();
  return new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, { resolve, reject, here });
    target.postMessage({ id, png: png.slice().buffer, annotations, crop, box } satisfies ThumbnailJob);
  });
}
