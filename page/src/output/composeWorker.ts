/// <reference lib="webworker" />
import { errorText } from "@/services/errorText";
import { type Answer, serveJobs } from "@/workers/jobMessages";
import { composeInThread, prepareInThread } from "./composeInThread";
import { decodeRasterLogo } from "./logoScale";
import { markPhase, takePhaseMarks } from "./phaseMarks";
import { encodePicturePngFast } from "./picturePng";
import type { WorkerJob, WorkerResult } from "./workerClient";

// Composes documents, writes drawn step pictures and scales the logo away from the window's script
// thread, which the libraries and the image codecs would otherwise hold for
// seconds on a long manual or a large picture.
async function handle(job: WorkerJob): Promise<Answer<WorkerResult>> {
  if (job.kind === "compose") {
    const started = performance.now();
    const document = await composeInThread(job.format, job.input, job.logo);
    markPhase(`compose:${job.format} in the worker`, started);
    return { result: { value: document, marks: takePhaseMarks() }, transfer: [document.bytes.buffer] };
  }
  if (job.kind === "prepare") {
    await prepareInThread(job.format, job.language);
    return { result: { value: undefined } };
  }
  if (job.kind === "picture") {
    const png = await encodePicturePngFast(job.pixels);
    return { result: { value: png }, transfer: [png.buffer] };
  }
  return { result: { value: await decodeRasterLogo(job.bytes, job.header) } };
}

serveJobs(handle, { announce: true, describe: errorText });
