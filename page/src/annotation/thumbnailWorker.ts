/// <reference lib="webworker" />
import type { ThumbnailJob, ThumbnailReply } from "./thumbnailOffThread";
import { drawThumbnail } from "./thumbnailDrawing";

// Decoding a 1080p screenshot and drawing its thumbnail takes a good part
// of a frame; here it keeps off the window's thread.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = (event: MessageEvent<ThumbnailJob>) => {
  const { id, png, annotations, crop, box } = event.data;
  drawThumbnail(new Blob([png], { type: "image/png" }), annotations, crop, box).then(
    (thumbnail) => scope.postMessage({ id, thumbnail } satisfies ThumbnailReply),
    (error: unknown) => scope.postMessage({ id, error: String(error) } satisfies ThumbnailReply),
  );
};
