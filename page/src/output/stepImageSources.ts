import type { Annotation, CropRect } from "@/annotation/annotationModel";
import { invoke } from "@/bridge";

// Where a document takes each step's picture from: the session's screenshot
// and its rendering with crop and annotations.
// TODO(output): take getScreenshotDataUrl from the screenshot cache and
// renderStepImage from the annotation renderer once they are in.

export function getScreenshotDataUrl(sessionId: string, imageId: string): Promise<string> {
  return invoke<string>("read_screenshot_base64", { sessionId, imageId });
}

export async function renderStepImage(
  dataUrl: string,
  _annotations: readonly Annotation[],
  _cropRect: CropRect | undefined,
): Promise<string> {
  return dataUrl;
}
