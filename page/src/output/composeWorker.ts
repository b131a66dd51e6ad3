/// <reference lib="webworker" />
import { errorText } from "@/services/errorText";
import { composeInThread, prepareInThread } from "./composeInThread";
import { decodeRasterLogo } from "./logoScale";
import { markPhase, takePhaseMarks } from "./phaseMarks";
import { encodePicturePngFast } from "./picturePng";
import type { WorkerReply, WorkerRequest } from "./workerClient";

// Composes documents, writes drawn step pictures and scales the logo away from the window's script
// thread, which the libraries and the image codecs would otherwise hold for
// seconds on a long manual or a large picture.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = async (event: MessageEvent<WorkerRequest>) => {
  const request = event.data;
  try {
    if (request.kind === "compose") {
      const started = performance.now();
      const document = await composeInThread(request.format, request.input, request.logo);
      markPhase(`compose:${request.format} in the worker`, started);
      const reply = { id: request.id, ok: true, result: document, marks: takePhaseMarks() } satisfies WorkerReply;
      scope.postMessage(reply, [document.bytes.buffer]);
    } else if (request.kind === "prepare") {
      await prepareInThread(request.format, request.language);
      scope.postMessage({ id: request.id, ok: true, result: undefined } satisfies WorkerReply);
    } else if (request.kind === "picture") {
      const png = await encodePicturePngFast(request.pixels);
      scope.postMessage({ id: request.id, ok: true, result: png } satisfies WorkerReply, [png.buffer]);
    } else {
      const logo = await decodeRasterLogo(request.bytes, request.header);
      scope.postMessage({ id: request.id, ok: true, result: logo } satisfies WorkerReply);
    }
  } catch (error) {
    scope.postMessage({ id: request.id, ok: false, message: errorText(error) } satisfies WorkerReply);
  }
};
scope.postMessage({ ready: true } satisfies WorkerReply);
