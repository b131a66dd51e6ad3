import type { Chapter, Step } from "@/model/manual";
import { hasDrawing } from "@/annotation/stepImageRenderer";
import { invoke } from "@/bridge";
import { concurrencyLimit } from "@/services/concurrencyLimit";
import { addStageTime, type StageTimes } from "@/services/stageTimes";
import { markDuration } from "./phaseMarks";
import { pictureOfPng, type StepPicture } from "./stepPicture";
import { drawStepPicturePng } from "./stepPictureOffThread";

export interface StepImages {
  /** The step's picture per image id. */
  images: Record<string, StepPicture>;
  /** Titles of the steps whose picture could not be read or rendered, in manual order. */
  missingSteps: string[];
  /** The drawings the host holds for this export, to release when it ends. */
  heldTokens: string[];
}

export interface CollectOptions {
  /** Told after each step image, with the number done and the number to do. */
  onProgress?: (done: number, total: number) => void;
  /** Cancelling stops before the next picture; what is done so far comes back. */
  signal?: AbortSignal;
}

/**
 * Reads under way at once: enough to keep the host's file reads and the
 * window's drawing of the annotated pictures overlapping, few enough that a
 * long manual does not hold every screenshot in flight.
 */
const READS_AT_ONCE = 6;

/**
 * The file's own bytes when nothing is drawn on it (`drawn` false); else
 * the drawing, made off the window's thread.
 */
async function drawnPicture(
  sessionId: string,
  step: Step,
  signal: AbortSignal | undefined,
  times?: StageTimes,
): Promise<{ picture: StepPicture; drawn: boolean }> {
  const since = performance.now();
  const bytes = await invoke("read_screenshot_bytes", { sessionId, imageId: step.imageId });
  addStageTime(times, "read", since);
  const png = await drawStepPicturePng(bytes, step.annotations, step.cropRect, signal, times);
  return png ? { picture: readablePicture(png), drawn: true } : { picture: readablePicture(bytes), drawn: false };
}

function readablePicture(bytes: Uint8Array): StepPicture {
  const picture = pictureOfPng(bytes);
  if (!picture) throw new Error("not a PNG picture");
  return picture;
}

/** Each image id once, with the step that first shows it: its crop and annotations are the ones drawn. */
function firstUses(chapters: readonly Chapter[]): Map<string, Step> {
  const uses = new Map<string, Step>();
  for (const chapter of chapters) {
    for (const step of chapter.steps) if (step.imageId && !uses.has(step.imageId)) uses.set(step.imageId, step);
  }
  return uses;
}

function stepsOf(chapters: readonly Chapter[], failed: ReadonlySet<string>): string[] {
  return chapters.flatMap((chapter) => chapter.steps.filter((step) => failed.has(step.imageId)).map((step) => step.stepTitle));
}

/** Runs `picture` for each image id a few at a time; a picture that fails is left out and named. */
async function collect(
  uses: ReadonlyMap<string, Step>,
  total: number,
  options: CollectOptions,
  picture: (imageId: string, step: Step) => Promise<StepPicture>,
  result: StepImages,
  failed: Set<string>,
): Promise<void> {
  const limit = concurrencyLimit(READS_AT_ONCE);
  let done = total - uses.size;
  await Promise.all(
    [...uses].map(([imageId, step]) =>
      limit(async () => {
        if (options.signal?.aborted) return;
        try {
          result.images[imageId] = await picture(imageId, step);
        } catch (error) {
          console.warn("[output] step image left out:", imageId, error);
          failed.add(imageId);
        }
        options.onProgress?.(++done, total);
      }),
    ),
  );
}

/** What a collection works on, and what it fills in: pictures by image id, and the image ids that failed. */
interface Gathering {
  sessionId: string;
  uses: ReadonlyMap<string, Step>;
  result: StepImages;
  failed: Set<string>;
}

/** The collection's result, with the steps of the failed image ids named in manual order. */
async function gathered(
  sessionId: string | null | undefined,
  chapters: readonly Chapter[],
  gather: (work: Gathering) => Promise<void>,
): Promise<StepImages> {
  const result: StepImages = { images: {}, missingSteps: [], heldTokens: [] };
  if (!sessionId) return result;
  const failed = new Set<string>();
  await gather({ sessionId, uses: firstUses(chapters), result, failed });
  result.missingSteps = stepsOf(chapters, failed);
  return result;
}

/**
 * Reads each image id once, as bytes, and draws it with the crop and
 * annotations of the first step that shows it: the pictures as the page
 * shows them (the preview). A picture that fails leaves its step without an
 * image; the caller learns which steps so it can say so.
 */
export function collectStepImages(
  sessionId: string | null | undefined,
  chapters: readonly Chapter[],
  options: CollectOptions = {},
): Promise<StepImages> {
  return gathered(sessionId, chapters, ({ sessionId, uses, result, failed }) =>
    collect(uses, uses.size, options, async (_, step) => (await drawnPicture(sessionId, step, options.signal)).picture, result, failed),
  );
}

/**
 * The pictures of an export, which the host puts into the written files:
 * of a picture with nothing drawn on it only its header is read, on the
 * host, all in one call; a drawn one is drawn here and handed to the host
 * once, for every format. The page keeps bytes only where the PDF library
 * must decode the picture itself. Release `heldTokens` when the export ends.
 */
export function collectExportPictures(
  sessionId: string | null | undefined,
  chapters: readonly Chapter[],
  options: CollectOptions = {},
): Promise<StepImages> {
  return gathered(sessionId, chapters, (work) => gatherForHost(work, options));
}

async function gatherForHost({ sessionId, uses, result, failed }: Gathering, options: CollectOptions): Promise<void> {
  const drawing = new Map([...uses].filter(([, step]) => hasDrawing(step.annotations, step.cropRect)));
  const plain = [...uses.keys()].filter((imageId) => !drawing.has(imageId));
  const decodedByPdf = new Map<string, Step>();
  if (plain.length > 0 && !options.signal?.aborted) {
    // A refused call (a session id the host rejects) leaves every one of them out, as a failed read each would.
    const headers = await invoke("read_screenshot_headers", { sessionId, imageIds: plain }).catch((error: unknown) =>
      Object.fromEntries(plain.map((imageId) => [imageId, { error: String(error) }])),
    );
    for (const imageId of plain) {
      const facts = Object.hasOwn(headers, imageId) ? headers[imageId] : undefined;
      if (!facts || "error" in facts) {
        console.warn("[output] step image left out:", imageId, facts?.error);
        failed.add(imageId);
      } else if (facts.plainRgb) {
        result.images[imageId] = { ...facts, source: { sessionId, imageId } };
      } else {
        // The PDF library decodes such a file itself, so the page needs it.
        decodedByPdf.set(imageId, uses.get(imageId)!);
      }
    }
    options.onProgress?.(plain.length - decodedByPdf.size, uses.size);
  }
  const pages = new Map([...decodedByPdf, ...drawing]);
  // Each stage summed over the pictures, which are drawn side by side: where the drawing's time goes.
  const times: StageTimes = {};
  await collect(pages, uses.size, options, async (imageId, step) => {
    const { picture, drawn } = await drawnPicture(sessionId, step, options.signal, times);
    const kept = picture.plainRgb ? undefined : picture.bytes;
    // A drawing that changed nothing (annotations all outside) is the file the host has.
    if (!drawn) return { ...picture, bytes: kept, source: { sessionId, imageId } };
    const since = performance.now();
    const token = await invoke("hold_export_picture", { data: picture.bytes! });
    addStageTime(times, "hand-over", since);
    result.heldTokens.push(token);
    return { ...picture, bytes: kept, source: { token } };
  }, result, failed);
  for (const [stage, ms] of Object.entries(times)) markDuration(`export:picture ${stage}`, ms);
}

/** Lets the host forget the drawings it held for an export; a failure only costs memory until the app ends. */
export async function releaseExportPictures(tokens: readonly string[]): Promise<void> {
  if (tokens.length === 0) return;
  await invoke("release_export_pictures", { tokens: [...tokens] }).catch((error: unknown) =>
    console.warn("[output] held pictures not released:", error),
  );
}
