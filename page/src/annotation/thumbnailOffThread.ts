import type { Annotation, CropRect } from "@/model/annotation";
import { keptWorkers } from "@/workers/keptWorkers";
import { drawThumbnail, type ThumbnailBox } from "./thumbnailDrawing";

export interface ThumbnailJob {
  png: Uint8Array;
  annotations: Annotation[] | undefined;
  crop: CropRect | undefined;
  box: ThumbnailBox;
}

/**
 * Draws thumbnails of PNG screenshots in one worker that `start` makes, kept
 * for every thumbnail of the page (a list of hundreds would otherwise start
 * as many), and on the page only where no worker starts. The worker gets a
 * copy of the bytes, so they are still there to draw from on the page if it
 * stops meanwhile.
 */
export function thumbnailDrawer(start: () => Worker) {
  const workers = keptWorkers<ThumbnailJob>({
    start,
    label: "thumbnails",
    cancelled: () => new DOMException("cancelled", "AbortError"),
    send: (job) => {
      const png = job.png.slice();
      return [{ ...job, png }, [png.buffer]];
    },
  });
  return (png: Uint8Array, annotations: Annotation[] | undefined, crop: CropRect | undefined, box: ThumbnailBox): Promise<Blob> => {
    const here = () => drawThumbnail(new Blob([png as BlobPart], { type: "image/png" }), annotations, crop, box);
    return workers.run({ png, annotations, crop, box }, here);
  };
}

/** The thumbnail of a PNG screenshot, drawn in the page's thumbnail worker. */
export const drawThumbnailOffThread = thumbnailDrawer(
  () => new Worker(new URL("./thumbnailWorker.ts", import.meta.url), { type: "module" }),
);
