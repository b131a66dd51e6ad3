/// <reference lib="webworker" />
import { serveJobs } from "@/workers/jobMessages";
import type { ThumbnailJob } from "./thumbnailOffThread";
import { drawThumbnail } from "./thumbnailDrawing";

// Decoding a 1080p screenshot and drawing its thumbnail takes a good part
// of a frame; here it keeps off the window's thread.
serveJobs(async ({ png, annotations, crop, box }: ThumbnailJob) => ({
  result: await drawThumbnail(new Blob([png as BlobPart], { type: "image/png" }), annotations, crop, box),
}));
