import type { Chapter, Step } from "@/model/manual";
import { hasDrawing } from "@/annotation/stepImageRenderer";
import { type CommandResult, invoke } from "@/bridge";
import { untilAborted } from "@/model/untilAborted";
import { concurrencyLimit } from "@/services/concurrencyLimit";
import { errorText } from "@/services/errorText";
import { readScreenshotBytes } from "@/services/screenshotCache";
import { addStageTime, type StageTimes } from "@/services/stageTimes";
import { markDuration } from "./phaseMarks";
import { drawingKey, keepDrawing, startCollection, keptDrawing } from "./keptDrawings";
import { type PictureSource, pictureOfPng, type StepPicture } from "./stepPicture";
import { drawStepPicturePng } from "./stepPictureOffThread";
import { Cancelled } from "./workerClient";

export interface StepImages {
  /** The step's picture per image id. */
  images: Record<string, StepPicture>;
  /** Titles of the steps whose picture could not be read or rendered, in manual order. */
  missingSteps: string[];
  /** The drawings the host holds for this export, to release when it ends. */
  heldTokens: string[];
  /** The host's refusal to hold one more drawing (it holds as many as it can): no format can be written whole. */
  holdRefused?: string;
}

/** How the host's refusal of a drawing past its bound begins. */
export const HOLD_REFUSED = "描画済みの画像を保持できません";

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

type ScreenshotHeaders = CommandResult<"read_screenshot_headers">;

type Versions = ReadonlyMap<string, string>;

/** A step's drawing (null: nothing drawn on the file), the file's bytes when they were read for it, and whether it is kept. */
interface Drawn {
  drawing: Uint8Array | null;
  file?: Uint8Array;
  kept: boolean;
}

/** Drawings being made, by what they are drawn from: a second caller waits for the first's. */
const underWay = new Map<string, Promise<Drawn>>();

async function readFile(sessionId: string, imageId: string, times?: StageTimes): Promise<Uint8Array> {
  const since = performance.now();
  const bytes = await readScreenshotBytes(sessionId, imageId);
  addStageTime(times, "read", since);
  return bytes;
}

/**
 * The step's drawing, made off the window's thread or kept from an earlier
 * one of the same file version; null when nothing is drawn on the file.
 * `file` holds the file's bytes when they were read for it.
 */
async function drawingOf(
  sessionId: string,
  step: Step,
  versions: Versions,
  signal: AbortSignal | undefined,
  times?: StageTimes,
): Promise<Drawn> {
  const key = drawingKey(sessionId, step.imageId, versions.get(step.imageId), step.annotations, step.cropRect);
  const kept = keptDrawing(key);
  if (kept !== undefined) return { drawing: kept, kept: true };
  const running = key === undefined ? undefined : underWay.get(key);
  if (running) {
    try {
      // Its maker may not be cancelled with this caller, who still stops at once.
      return await untilAborted(running, signal, () => new Cancelled());
    } catch (error) {
      // Cancelled for its own caller, not for this one: draw it here.
      if (!(error instanceof Cancelled) || signal?.aborted) throw error;
    }
  }
  const drawn = (async (): Promise<Drawn> => {
    const file = await readFile(sessionId, step.imageId, times);
    const drawing = await drawStepPicturePng(file, step.annotations, step.cropRect, signal, times);
    return { drawing, file, kept: keepDrawing(key, sessionId, drawing) };
  })();
  if (key === undefined) return drawn;
  underWay.set(key, drawn);
  return drawn.finally(() => underWay.get(key) === drawn && underWay.delete(key));
}

/** Each file's version, where the host can tell it; a refused call only means nothing kept is used. */
async function fileVersions(sessionId: string, imageIds: string[]): Promise<{ versions: Versions; headers: ScreenshotHeaders }> {
  startCollection(sessionId);
  if (imageIds.length === 0) return { versions: new Map(), headers: {} };
  const headers: ScreenshotHeaders = await invoke("read_screenshot_headers", { sessionId, imageIds }).catch((error: unknown) =>
    Object.fromEntries(imageIds.map((imageId) => [imageId, { error: String(error) }])),
  );
  const versions = new Map<string, string>();
  for (const imageId of imageIds) {
    const facts = Object.hasOwn(headers, imageId) ? headers[imageId] : undefined;
    if (facts && "version" in facts && facts.version) versions.set(imageId, facts.version);
  }
  return { versions, headers };
}

/** A picture the host puts in the documents: its size and kind, without its bytes. */
function leftToHost({ width, height, plainRgb }: Omit<StepPicture, "bytes" | "source">, source: PictureSource): StepPicture {
  return { width, height, plainRgb, source };
}

function readablePicture(bytes: Uint8Array): StepPicture {
  const picture = pictureOfPng(bytes);
  if (!picture) throw new Error("not a PNG picture");
  return picture;
}

/** The uses with something drawn on them. */
function drawnUses(uses: ReadonlyMap<string, Step>): Map<string, Step> {
  return new Map([...uses].filter(([, step]) => hasDrawing(step.annotations, step.cropRect)));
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

/**
 * Pictures finish one after another in quick bursts, and each one's
 * hand-over and progress runs on the window's thread: once a frame's worth
 * of that has run, the rest waits for a task of its own, so the window
 * paints between them.
 */
function timeSlices(sliceMs = 12): () => Promise<void> {
  let since = performance.now();
  return async () => {
    if (performance.now() - since < sliceMs) return;
    await new Promise<void>((resolve) => setTimeout(resolve, 0));
    since = performance.now();
  };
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
  const slice = timeSlices();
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
        await slice();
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
  return gathered(sessionId, chapters, async ({ sessionId, uses, result, failed }) => {
    const { versions } = await fileVersions(sessionId, [...drawnUses(uses).keys()]);
    await collect(uses, uses.size, options, async (imageId, step) => {
      const { drawing, file } = await drawingOf(sessionId, step, versions, options.signal);
      return readablePicture(drawing ?? file ?? (await readFile(sessionId, imageId)));
    }, result, failed);
  });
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
  const drawn = drawnUses(uses);
  const plain = [...uses.keys()].filter((imageId) => !drawn.has(imageId));
  const decodedByPdf = new Map<string, Step>();
  if (options.signal?.aborted) return;
  // One call for every file: the undrawn ones' headers, the drawn ones' versions.
  const { versions, headers } = await fileVersions(sessionId, [...uses.keys()]);
  const usable = (imageId: string) => {
    const facts = Object.hasOwn(headers, imageId) ? headers[imageId] : undefined;
    return facts && !("error" in facts) ? facts : undefined;
  };
  for (const imageId of plain) {
    const facts = usable(imageId);
    if (!facts) {
      console.warn("[output] step image left out:", imageId, headers[imageId]);
      failed.add(imageId);
    } else if (facts.plainRgb) {
      result.images[imageId] = leftToHost(facts, { sessionId, imageId });
    } else {
      // The PDF library decodes such a file itself, so the page needs it.
      decodedByPdf.set(imageId, uses.get(imageId)!);
    }
  }
  if (plain.length > 0) options.onProgress?.(plain.length - decodedByPdf.size, uses.size);
  const pages = new Map([...decodedByPdf, ...drawn]);
  // Each stage summed over the pictures, which are drawn side by side: where the drawing's time goes.
  const times: StageTimes = {};
  await collect(pages, uses.size, options, async (imageId, step) => {
    const { drawing, file } = await drawingOf(sessionId, step, versions, options.signal, times);
    if (!drawing) {
      // Nothing drawn (annotations all outside): the file the host has.
      const facts = file ? readablePicture(file) : usable(imageId);
      if (facts?.plainRgb) return leftToHost(facts, { sessionId, imageId });
      const picture = readablePicture(file ?? (await readFile(sessionId, imageId, times)));
      return { ...picture, source: { sessionId, imageId } };
    }
    const picture = readablePicture(drawing);
    const since = performance.now();
    const token = await invoke("hold_export_picture", { data: drawing }).catch((error: unknown) => {
      const text = errorText(error);
      if (text.startsWith(HOLD_REFUSED)) result.holdRefused ??= text;
      throw error;
    });
    addStageTime(times, "hand-over", since);
    result.heldTokens.push(token);
    // A translucent drawing is decoded by the PDF library, so the page keeps it.
    return picture.plainRgb ? leftToHost(picture, { token }) : { ...picture, source: { token } };
  }, result, failed);
  for (const [stage, ms] of Object.entries(times)) markDuration(`export:picture ${stage}`, ms);
}

/**
 * Draws an export's pictures ahead, while the export dialog is open and the
 * user chooses formats, so that the export finds them kept (or being drawn)
 * when it starts. Stops starting drawings once `stop` is signalled (the
 * dialog closed, or the export began and draws the rest itself) or once no
 * more can be kept; a drawing under way is finished and kept.
 */
export async function prepareExportPictures(sessionId: string | null | undefined, chapters: readonly Chapter[], stop: AbortSignal): Promise<void> {
  if (!sessionId) return;
  const drawn = drawnUses(firstUses(chapters));
  const { versions } = await fileVersions(sessionId, [...drawn.keys()]);
  const limit = concurrencyLimit(READS_AT_ONCE);
  let full = false;
  await Promise.all(
    [...drawn].map(([imageId, step]) =>
      limit(async () => {
        if (stop.aborted || full || !versions.has(imageId)) return;
        // A picture that cannot be drawn is left for the export to name; the others still go.
        const { kept } = await drawingOf(sessionId, step, versions, undefined).catch(() => ({ kept: true }));
        if (!kept) full = true;
      }),
    ),
  );
}

/** Lets the host forget the drawings it held for an export; a failure only costs memory until the app ends. */
export async function releaseExportPictures(tokens: readonly string[]): Promise<void> {
  if (tokens.length === 0) return;
  await invoke("release_export_pictures", { tokens: [...tokens] }).catch((error: unknown) =>
    console.warn("[output] held pictures not released:", error),
  );
}
