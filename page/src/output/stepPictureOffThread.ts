import { hasDrawing, renderStepImagePixels } from "@/annotation/stepImageRenderer";
import { canDrawOffscreen } from "@/annotation/thumbnailDrawing";
import type { Annotation, CropRect } from "@/model/annotation";
import { addStageTimes, type StageTimes } from "@/services/stageTimes";
import { encodePicturePngFast } from "./picturePng";
import { Cancelled, runOffThread } from "./workerClient";

export interface StepPictureJob {
  id: number;
  png: ArrayBuffer;
  annotations: readonly Annotation[] | undefined;
  crop: CropRect | null | undefined;
}

export type StepPictureReply = { id: number; picture: Uint8Array | null; times?: StageTimes } | { id: number; error: string };

/**
 * Pictures drawn side by side, off the window's and the composing worker's
 * threads. Much of a drawing's time is spent waiting on the web view (the
 * read back from the canvas, the deflate), so even on two cores four workers
 * draw an export's pictures about a quarter faster than two. Each holds a
 * full-size picture decoded (some 25 MB at full HD with its canvases), which
 * is why there are not more.
 */
export const PICTURE_WORKERS = 4;

interface Job {
  id: number;
  png: Uint8Array;
  annotations: readonly Annotation[] | undefined;
  crop: CropRect | null | undefined;
  times: StageTimes | undefined;
  resolve(picture: Uint8Array | null): void;
  reject(error: Error): void;
  /** Draws the job on the page instead, when the workers are lost. */
  here(): Promise<Uint8Array | null>;
}

interface Drawer {
  worker: Worker;
  job: Job | null;
}

const drawers: Drawer[] = [];
const waiting: Job[] = [];
let workersFailed = false;
let nextId = 1;

/** Where no worker draws: the window draws, and the output worker writes the PNG. */
async function drawOnPage(
  png: Uint8Array,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  signal: AbortSignal | undefined,
  times: StageTimes | undefined,
): Promise<Uint8Array | null> {
  const drawn = await renderStepImagePixels(png, annotations, crop, times);
  if (!drawn) return null;
  const pixels = { width: drawn.width, height: drawn.height, rgba: drawn.data };
  return runOffThread({ kind: "picture", pixels }, () => encodePicturePngFast(pixels, times), signal);
}

function lose(reason: unknown): void {
  console.warn("[step pictures] the workers stopped; drawing on the page:", reason);
  workersFailed = true;
  const jobs = [...drawers.flatMap((drawer) => (drawer.job ? [drawer.job] : [])), ...waiting];
  for (const drawer of drawers) drawer.worker.terminate();
  drawers.length = 0;
  waiting.length = 0;
  for (const job of jobs) job.here().then(job.resolve, job.reject);
}

function startDrawer(): Drawer | null {
  let worker: Worker;
  try {
    worker = new Worker(new URL("./stepPictureWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    lose(error);
    return null;
  }
  const drawer: Drawer = { worker, job: null };
  worker.onmessage = (event: MessageEvent<StepPictureReply>) => {
    const job = drawer.job;
    if (!job || job.id !== event.data.id) return;
    drawer.job = null;
    if ("picture" in event.data) {
      addStageTimes(job.times, event.data.times);
      job.resolve(event.data.picture);
    } else {
      job.reject(new Error(event.data.error));
    }
    pump();
  };
  worker.onerror = (event) => {
    event.preventDefault();
    lose(event.message);
  };
  drawers.push(drawer);
  return drawer;
}

/** Hands waiting jobs to idle workers, starting workers up to the pool's size. */
function pump(): void {
  while (waiting.length > 0 && !workersFailed) {
    const drawer = drawers.find((candidate) => !candidate.job) ?? (drawers.length < PICTURE_WORKERS ? startDrawer() : null);
    if (!drawer) return;
    const job = waiting.shift()!;
    drawer.job = job;
    // A copy moves to the worker; the page keeps its own to draw from if the worker stops.
    const png = job.png.slice().buffer;
    drawer.worker.postMessage({ id: job.id, png, annotations: job.annotations, crop: job.crop } satisfies StepPictureJob, [png]);
  }
}

/**
 * A cancelled job leaves at once. One a worker is drawing ends with that
 * worker, so the next run does not wait behind a picture nobody wants.
 */
function drop(job: Job): void {
  const queued = waiting.indexOf(job);
  if (queued >= 0) waiting.splice(queued, 1);
  const drawer = drawers.find((candidate) => candidate.job === job);
  if (drawer) {
    drawer.worker.terminate();
    drawers.splice(drawers.indexOf(drawer), 1);
  }
  job.reject(new Cancelled());
  pump();
}

/**
 * A step's full-size picture with its crop and annotations, as PNG bytes
 * drawn and written in a worker from the file's bytes (on the page where no
 * worker draws); null when nothing is drawn on it, so the caller keeps the
 * file's own bytes. `times` is told how long each stage of the drawing took.
 */
export function drawStepPicturePng(
  png: Uint8Array,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  signal?: AbortSignal,
  times?: StageTimes,
): Promise<Uint8Array | null> {
  if (!hasDrawing(annotations, crop)) return Promise.resolve(null);
  if (signal?.aborted) return Promise.reject(new Cancelled());
  const here = () => drawOnPage(png, annotations, crop, signal, times);
  if (workersFailed || !canDrawOffscreen()) return here();
  return new Promise((resolve, reject) => {
    const onAbort = () => drop(job);
    const settle = () => signal?.removeEventListener("abort", onAbort);
    const job: Job = {
      id: nextId++,
      png,
      annotations,
      crop,
      times,
      resolve: (picture) => (settle(), resolve(picture)),
      reject: (error) => (settle(), reject(error)),
      here,
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    waiting.push(job);
    pump();
  });
}
