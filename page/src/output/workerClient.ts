import type { OutputLanguage } from "@/model/settings";
import type { JobReply, JobRequest } from "@/workers/jobMessages";
import { keptWorkers } from "@/workers/keptWorkers";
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

export type WorkerRequest = JobRequest<WorkerJob>;

type JobResult<J extends WorkerJob> = J extends { kind: "compose" }
  ? ComposedDocument
  : J extends { kind: "prepare" }
    ? void
    : J extends { kind: "logo" }
      ? PngLogo
      : Uint8Array;

/** A job's result, with the phases the worker marked on its own timeline. */
export interface WorkerResult {
  value: unknown;
  marks?: PhaseLength[];
}

export type WorkerReply = JobReply<WorkerResult>;

/** The run was cancelled, and the worker ended with the work it had in hand. */
export class Cancelled extends Error {
  constructor() {
    super("cancelled");
  }
}

/**
 * Posts the job with its pictures (or a drawn picture's pixels) as fresh
 * copies whose buffers move to the worker. The web view takes a quarter of a second to a second to clone a
 * hundred full-HD pictures into a worker, each time; copying and moving
 * them costs a few milliseconds, and the page keeps its own for the next
 * format, or for posting the job again to a fresh worker.
 */
function send(job: WorkerJob): [WorkerJob, Transferable[]] {
  if (job.kind === "picture") {
    const rgba = job.pixels.rgba.slice();
    return [{ ...job, pixels: { ...job.pixels, rgba } }, [rgba.buffer]];
  }
  if (job.kind !== "compose") return [job, []];
  const images: Record<string, StepPicture> = {};
  const moved: ArrayBuffer[] = [];
  for (const [imageId, picture] of Object.entries(job.input.images)) {
    const bytes = picture.bytes?.slice();
    images[imageId] = bytes ? { ...picture, bytes } : picture;
    if (bytes) moved.push(bytes.buffer);
  }
  return [{ ...job, input: { ...job.input, images } }, moved];
}

let starting = performance.now();

/**
 * The output worker ends once left this long without work, and its heap (the
 * document libraries, the parsed fonts, what a long manual's composing left)
 * goes back to the system. Longer than the picture workers' wait: a user who
 * exports one format after another within half a minute finds it ready, and one
 * who comes back later waits for a fresh start, readied again by the dialog.
 */
export const OUTPUT_IDLE_MS = 30_000;

/**
 * One output worker for every document and logo under way. Ending it is the
 * only way to stop a library in the middle of a document, so a cancel fails
 * the cancelled job alone and the others start again on a fresh worker: a
 * preview cancelled in the editor leaves the template editor's logo alone.
 * The worker says it is ready once its script runs; one that breaks down
 * after fails what it had in hand, and the next run starts a fresh one.
 */
const outputWorker = keptWorkers<WorkerJob>({
  start: () => {
    starting = performance.now();
    return new Worker(new URL("./composeWorker.ts", import.meta.url), { type: "module" });
  },
  label: "output",
  cancelled: () => new Cancelled(),
  send,
  onReady: () => markPhase("compose:worker start", starting),
  idleMs: OUTPUT_IDLE_MS,
});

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
  const here = async (): Promise<WorkerResult> => ({ value: await onPage() });
  const { value, marks } = await outputWorker.run(job, here, signal);
  for (const mark of marks ?? []) markDuration(mark.name, mark.ms);
  return value as JobResult<J>;
}
