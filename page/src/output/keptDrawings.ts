import type { Annotation, CropRect } from "@/model/annotation";

/**
 * Step pictures drawn for a preview or an export, kept for the next one:
 * drawing a full-size picture costs far more than composing its page, and a
 * manual is often previewed and then exported, or exported once per format.
 * A drawing is found again only for the same file (the host's version of
 * it, which changes whenever the file is written or replaced) with the same
 * crop and annotations. Null is kept too: nothing of the drawing lands on
 * the picture, so the file stands as it is.
 *
 * Bounded by the bytes of the drawings, the least recently used going first,
 * but never one the collection under way used: a manual with more drawings
 * than fit keeps the ones that fit, instead of each new drawing pushing out
 * one the next export would want. Only the session being collected is kept,
 * so a closed project's pictures do not stay behind.
 */
export const KEPT_DRAWING_BYTES = 64 * 1024 * 1024;

interface KeptDrawing {
  sessionId: string;
  png: Uint8Array | null;
  /** The collection that last used it. */
  usedIn: number;
}

const kept = new Map<string, KeptDrawing>();
let keptBytes = 0;
let collection = 0;

const sizeOf = (entry: KeptDrawing) => entry.png?.byteLength ?? 0;

function forget(key: string): void {
  const entry = kept.get(key);
  if (!entry) return;
  kept.delete(key);
  keptBytes -= sizeOf(entry);
}

/** What a drawing is drawn from; undefined when the host could not say which bytes the file holds. */
export function drawingKey(
  sessionId: string,
  imageId: string,
  version: string | undefined,
  annotations: readonly Annotation[] | undefined,
  crop: CropRect | null | undefined,
): string | undefined {
  if (!version) return undefined;
  return JSON.stringify([sessionId, imageId, version, annotations ?? [], crop ?? null]);
}

/** The kept drawing (null: nothing drawn), or undefined when none is kept. */
export function keptDrawing(key: string | undefined): Uint8Array | null | undefined {
  const entry = key === undefined ? undefined : kept.get(key);
  if (!entry) return undefined;
  // Put back last: the most recently used.
  kept.delete(key!);
  kept.set(key!, entry);
  entry.usedIn = collection;
  return entry.png;
}

/** Keeps the drawing if it fits; false when it was not kept. */
export function keepDrawing(key: string | undefined, sessionId: string, png: Uint8Array | null): boolean {
  if (key === undefined) return false;
  forget(key);
  const entry = { sessionId, png, usedIn: collection };
  let room = KEPT_DRAWING_BYTES - keptBytes - sizeOf(entry);
  const older = [...kept].filter(([, other]) => other.usedIn < collection);
  const freed = older.reduce((sum, [, other]) => sum + sizeOf(other), 0);
  if (room + freed < 0) return false;
  for (const [oldest, other] of older) {
    if (room >= 0) break;
    forget(oldest);
    room += sizeOf(other);
  }
  kept.set(key, entry);
  keptBytes += sizeOf(entry);
  return true;
}

/** A new collection for the session: every drawing of another session is dropped. */
export function startCollection(sessionId: string): void {
  collection += 1;
  for (const [key, entry] of kept) if (entry.sessionId !== sessionId) forget(key);
}

export function keptDrawingBytes(): number {
  return keptBytes;
}
