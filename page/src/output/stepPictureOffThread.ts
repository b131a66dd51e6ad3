import { hasDrawing, renderStepImagePixels } from "@/annotation/stepImageRenderer";
import { canDrawOffscreen } from "@/annotation/thumbnailDrawing";
import type { Annotation, CropRect } from "@/model/annotation";
import { addStageTimes, type StageTimes } from "@/services/stageTimes";
import { keptWorkers } from "@/workers/keptWorkers";
import { encodePicturePngFast } from "./picturePng";
import { Cancelled, runOffThread } from "./workerClient";

export interface StepPictureJob {
  png: Uint8Array;
  annotations: readonly Annotation[] | undefined;
  crop: CropRect | null | undefined;
}

/** The picture worker's answer: the PNG, or null when nothing is drawn, and how long each stage took. */
export interface StepPictureResult {
  picture: Uint8Array | null;
  times?: StageTimes;
}

/**
 * Pictures drawn side by side, off the window's and the composing worker's
 * threads. Much of a drawing's time is spent waiting on the web view (the
 * read back from the canvas, the deflate), so even on two cores four workers
 * draw an export's pictures about a quarter faster than two, and twice as
 * fast as one. Each holds a full-size picture decoded (some 25 MB at full HD
 * with its canvases), which is why there are not more.
 */
export const PICTURE_WORKERS = 4;

/** A worker left idle this long ends, and its heap and canvases go back to the system. */
const IDLE_MS = 10_000;

// Each worker draws one picture at a time; a cancelled one ends with its
// worker, so the next run does not wait behind a picture nobody wants.
const pictureWorkers = keptWorkers<StepPictureJob>({
  start: () => new Worker(new URL("./stepPictureWorker.ts", import.meta.url), { type: "module" }),
  label: "step pictures",
  workers: PICTURE_WORKERS,
  jobsEach: 1,
  idleMs: IDLE_MS,
  cancelled: () => new Cancelled(),
  // A copy moves to the worker; the page keeps its own to draw from if the worker stops.
  send: (job) => {
    const png = job.png.slice();
    return [{ ...job, png }, [png.buffer]];
  },
});

/** Where no worker draws: the window draws, and the output worker writes the PNG. */
async function drawOnPage(
  png: Uint8Array,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  signal: AbortSignal | undefined,
  times: StageTimes | undefined,
): Promise<StepPictureResult> {
  const drawn = await renderStepImagePixels(png, annotations, crop, times);
  if (!drawn) return { picture: null };
  const pixels = { width: drawn.width, height: drawn.height, rgba: drawn.data };
  return { picture: await runOffThread({ kind: "picture", pixels }, () => encodePicturePngFast(pixels, times), signal) };
}

/**
 * A step's full-size picture with its crop and annotations, as PNG bytes
 * drawn and written in a worker from the file's bytes (on the page where no
 * worker draws); null when nothing is drawn on it, so the caller keeps the
 * file's own bytes. `times` is told how long each stage of the drawing took.
 */
export async function drawStepPicturePng(
  png: Uint8Array,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
  signal?: AbortSignal,
  times?: StageTimes,
): Promise<Uint8Array | null> {
  if (!hasDrawing(annotations, crop)) return null;
  if (signal?.aborted) throw new Cancelled();
  const here = () => drawOnPage(png, annotations, crop, signal, times);
  if (!canDrawOffscreen()) return (await here()).picture;
  const drawn = await pictureWorkers.run<StepPictureResult>({ png, annotations, crop }, here, signal);
  addStageTimes(times, drawn.times);
  return drawn.picture;
}
