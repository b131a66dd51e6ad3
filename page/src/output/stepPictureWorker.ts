/// <reference lib="webworker" />
import { canDrawOffscreen } from "@/annotation/thumbnailDrawing";
import { errorText } from "@/services/errorText";
import type { StageTimes } from "@/services/stageTimes";
import { serveJobs } from "@/workers/jobMessages";
import { drawStepPicture } from "./stepPictureDrawing";
import type { StepPictureJob, StepPictureResult } from "./stepPictureOffThread";

// Decoding a full-HD screenshot, drawing on it and writing its PNG holds a
// thread for about half a second; here it holds neither the window's nor
// the composing worker's.
// Without a canvas here every picture would come back as "nothing drawn":
// failing at once sends the page back to drawing them itself.
if (!canDrawOffscreen()) throw new Error("no offscreen canvas in the step picture worker");
serveJobs<StepPictureJob, StepPictureResult>(
  async ({ png, annotations, crop }) => {
    const times: StageTimes = {};
    const picture = await drawStepPicture(png, annotations, crop, times);
    return { result: { picture, times }, transfer: picture ? [picture.buffer] : [] };
  },
  { describe: errorText },
);
