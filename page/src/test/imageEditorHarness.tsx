/**
 * A stand-alone bundle of the image editor for the end-to-end suite: the
 * suite builds it, loads it into the real app window and drives the renderer,
 * the canvas and the step image dialog there, in the web view users have,
 * on images and manuals the test makes itself. It is never part of the app.
 */
import Konva from "konva";
import { createRoot, type Root } from "react-dom/client";
import "@/index.css";
import { drawAnnotation, inDrawingOrder, pixelateRegion } from "@/annotation/annotationDrawing";
import type { Annotation } from "@/model/annotation";
import { AnnotationCanvas } from "@/annotation/AnnotationCanvas";
import { StepImageDialog } from "@/annotation/StepImageDialog";
import {
  applyCropRect,
  drawAnnotations,
  loadImage,
  renderStepImage,
  renderStepImageBytes,
  shrinkToCover,
  THUMBNAIL_BOX,
} from "@/annotation/stepImageRenderer";
import { thumbnailDrawer } from "@/annotation/thumbnailOffThread";
import ThumbnailWorker from "@/annotation/thumbnailWorker?worker&inline";
import { drawStepPicture } from "@/output/stepPictureDrawing";
import type { StepPictureJob, StepPictureResult } from "@/output/stepPictureOffThread";
import StepPictureWorker from "@/output/stepPictureWorker?worker&inline";
import { dataUrlBytes } from "@/model/imageGeometry";
import { useAppStore } from "@/state/appStore";
import { commandHistory } from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Manual } from "@/model/manual";
import { getScreenshotDataUrl } from "@/services/screenshotCache";
import type { JobReply } from "@/workers/jobMessages";
import { i18n } from "@/i18n";

let root: Root | null = null;
let host: HTMLDivElement | null = null;

function mount(node: React.ReactNode, style: Partial<CSSStyleDeclaration> = {}) {
  unmount();
  host = document.createElement("div");
  host.id = "qv-harness";
  Object.assign(host.style, { position: "fixed", left: "0", top: "0", zIndex: "40", background: "#fff" }, style);
  document.body.appendChild(host);
  root = createRoot(host);
  root.render(node);
}

function unmount() {
  root?.unmount();
  host?.remove();
  root = null;
  host = null;
}

/**
 * A step picture drawn and written by the picture worker's own script in a
 * worker of the web view, as the documents get it; null when nothing is drawn.
 */
function drawInPictureWorker(png: Uint8Array, annotations: Annotation[], crop: StepPictureJob["crop"]): Promise<Uint8Array | null> {
  const worker = new StepPictureWorker();
  return new Promise<Uint8Array | null>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<JobReply<StepPictureResult>>) => {
      const reply = event.data;
      if ("id" in reply) (reply.ok ? resolve(reply.result.picture) : reject(new Error(reply.message)));
    };
    worker.onerror = (event) => reject(new Error(event.message));
    worker.postMessage({ id: 1, job: { png: png.slice(), annotations, crop } satisfies StepPictureJob });
  }).finally(() => worker.terminate());
}

/** An RGBA array of an image URL, for pixel checks. */
async function pixelsOf(url: string): Promise<{ width: number; height: number; data: number[] }> {
  const image = await loadImage(url);
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext("2d")!;
  context.drawImage(image, 0, 0);
  return { width: canvas.width, height: canvas.height, data: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data) };
}

/**
 * A test picture as a PNG data URL: "white", "gray", "checker" (8 px squares)
 * or "columns" (red holds the column modulo 256, green the column divided by 256).
 */
function fixtureImage(width: number, height: number, kind: "white" | "gray" | "checker" | "columns"): string {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d")!;
  const pixels = context.createImageData(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      const checker = ((x >> 3) + (y >> 3)) % 2 === 0 ? 0 : 255;
      const value = kind === "white" ? [255, 255, 255] : kind === "gray" ? [128, 128, 128] : kind === "checker" ? [checker, checker, checker] : [x & 255, x >> 8, 0];
      pixels.data.set([...value, 255], at);
    }
  }
  context.putImageData(pixels, 0, 0);
  return canvas.toDataURL("image/png");
}

/**
 * The colours of a w × h region at (x, y) of a step's image as the renderer
 * makes it for the previews and the documents: its screenshot, cropped and
 * annotated; or of the plain screenshot.
 */
async function stepImageRegion(
  sessionId: string,
  chapterIndex: number,
  stepIndex: number,
  region: { x: number; y: number; width: number; height: number },
  plain = false,
): Promise<number[]> {
  const step = useEditorStore.getState().chapters[chapterIndex].steps[stepIndex];
  const screenshot = await getScreenshotDataUrl(sessionId, step.imageId);
  const url = plain ? screenshot : await renderStepImage(screenshot, step.annotations, step.cropRect);
  const image = await loadImage(url);
  const canvas = document.createElement("canvas");
  canvas.width = region.width;
  canvas.height = region.height;
  const context = canvas.getContext("2d")!;
  context.drawImage(image, -region.x, -region.y);
  return Array.from(context.getImageData(0, 0, region.width, region.height).data);
}

/** The colours at the given points of an image URL. */
async function probe(url: string, points: [number, number][]): Promise<number[][]> {
  const { width, data } = await pixelsOf(url);
  return points.map(([x, y]) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 4));
}

/** The pixels the canvas shows at this moment, drawn afresh from its stage at one pixel per unit. */
function canvasPixels(): { width: number; height: number; data: number[] } | null {
  const stageCanvas = document.querySelector<HTMLCanvasElement>("#qv-harness canvas");
  if (!stageCanvas) return null;
  const context = stageCanvas.getContext("2d")!;
  return { width: stageCanvas.width, height: stageCanvas.height, data: Array.from(context.getImageData(0, 0, stageCanvas.width, stageCanvas.height).data) };
}

function mountCanvas(imageSrc: string, annotations: Annotation[], width: number, onChange?: (list: Annotation[]) => void) {
  mount(
    <div style={{ width: `${width}px` }}>
      <AnnotationCanvas
        imageSrc={imageSrc}
        annotations={annotations}
        activeTool="select"
        activeColor="#FF0000"
        textSettings={{ fontSize: 32, fontFamily: "sans-serif", backgroundColor: "" }}
        onAnnotationsChange={onChange ?? (() => {})}
      />
    </div>,
  );
}

function openDialog(manual: Manual, sessionId: string, chapterIndex = 0, stepIndex = 0) {
  commandHistory.clear();
  useAppStore.setState({ sessionId });
  useEditorStore.getState().initializeFromAnalysis(manual);
  mount(<StepImageDialog chapterIndex={chapterIndex} stepIndex={stepIndex} open onOpenChange={() => unmount()} />);
}

Object.assign(window, {
  __qvImageEditor: {
    applyCropRect,
    drawAnnotations,
    renderStepImage,
    renderStepImageBytes,
    shrinkToCover,
    THUMBNAIL_BOX,
    // The page's own worker script, inlined: this bundle has no files beside it for a worker URL to name.
    drawThumbnailOffThread: thumbnailDrawer(() => new ThumbnailWorker()),
    drawStepPicture,
    drawInPictureWorker,
    dataUrlBytes,
    bytesUrl: (bytes: Uint8Array) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/png" })),
    pixelateRegion,
    drawAnnotation,
    inDrawingOrder,
    loadImage,
    pixelsOf,
    fixtureImage,
    probe,
    stepImageRegion,
    canvasPixels,
    mountCanvas,
    openDialog,
    unmount,
    Konva,
    commandHistory,
    editorStore: useEditorStore,
    setLanguage: (language: string) => i18n.changeLanguage(language),
  },
});
