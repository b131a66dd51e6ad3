/// <reference lib="webworker" />
import { canDrawOffscreen } from "@/annotation/thumbnailDrawing";
import { errorText } from "@/services/errorText";
import type { StageTimes } from "@/services/stageTimes";
import { drawStepPicture } from "./stepPictureDrawing";
import type { StepPictureJob, StepPictureReply } from "./stepPictureOffThread";

// Decoding a full-HD screenshot, drawing on it and writing its PNG holds a
// thread for about half a second; here it holds neither the window's nor
// the composing worker's.
const scope = self as unknown as DedicatedWorkerGlobalScope;
// Without a canvas here every picture would come back as "nothing drawn":
// failing at once sends the page back to drawing them itself.
if (!canDrawOffscreen()) throw new Error("no offscreen canvas in the step picture worker");
scope.onmessage = (event: MessageEvent<StepPictureJob>) => {
  const { id, png, annotations, crop } = event.data;
  const times: StageTimes = {};
  drawStepPicture(new Uint8Array(png), annotations, crop, times).then(
    (picture) => scope.postMessage({ id, picture, times } satisfies StepPictureReply, picture ? [picture.buffer] : []),
    (error: unknown) => scope.postMessage({ id, error: errorText(error) || String(error) } satisfies StepPictureReply),
  );
};
