import type { Chapter, Manual, Step } from "@/model/manual";
import type { AutosaveAppState } from "./projectFormats";
import { ProjectFileError, parseStoredAutosave, readAutosaveAppState, readManualLeavingOut } from "./savedReaders";

/** An autosave read for restoring: the manual, how many stored values it left out, and the state to reopen it. */
export interface AutosaveContent {
  manual: Manual;
  leftOut: number;
  state: AutosaveAppState;
}

/**
 * The read autosave in pieces small enough to hand from a worker to the
 * window one at a time: each piece is copied into the window's heap in a
 * task of its own, so the window paints between them however many steps
 * the manual holds. A "steps" piece continues the last chapter handed over.
 */
export type AutosavePiece =
  | { kind: "none" }
  | { kind: "refused"; message: string; messageKey?: string }
  | { kind: "head"; title: string; leftOut: number; state: AutosaveAppState }
  | { kind: "chapters"; chapters: Chapter[] }
  | { kind: "steps"; steps: Step[] }
  | { kind: "end" };

/** Chapters and steps per piece: a few milliseconds of copying each. */
export const RECORDS_PER_PIECE = 2000;

/**
 * Parses and reads an autosave text and hands the result over in pieces of
 * at most `perPiece` chapters and steps. A text that is no document gives
 * "none"; one the readers refuse gives "refused" with the reader's message.
 */
export function* autosavePieces(text: string, perPiece = RECORDS_PER_PIECE): Generator<AutosavePiece> {
  const stored = parseStoredAutosave(text);
  if (!stored) {
    yield { kind: "none" };
    return;
  }
  let read: { manual: Manual; leftOut: number };
  try {
    read = readManualLeavingOut(stored.project_data);
  } catch (error) {
    if (!(error instanceof ProjectFileError)) throw error;
    yield { kind: "refused", message: error.message, messageKey: error.messageKey };
    return;
  }
  yield { kind: "head", title: read.manual.title, leftOut: read.leftOut, state: readAutosaveAppState(stored) };

  let batch: Chapter[] = [];
  let records = 0;
  for (const chapter of read.manual.chapters) {
    const first = chapter.steps.slice(0, Math.max(0, perPiece - records - 1));
    batch.push({ ...chapter, steps: first });
    records += 1 + first.length;
    for (let at = first.length; at < chapter.steps.length; at += perPiece) {
      if (batch.length > 0) yield { kind: "chapters", chapters: batch };
      batch = [];
      records = 0;
      yield { kind: "steps", steps: chapter.steps.slice(at, at + perPiece) };
    }
    if (records >= perPiece) {
      yield { kind: "chapters", chapters: batch };
      batch = [];
      records = 0;
    }
  }
  if (batch.length > 0) yield { kind: "chapters", chapters: batch };
  yield { kind: "end" };
}

/**
 * Puts one piece into the content read so far and says whether the content
 * is whole: the content at "end", null at "none"; "refused" throws the
 * reader's `ProjectFileError`.
 */
export function takePiece(
  content: AutosaveContent | null,
  piece: AutosavePiece,
): { soFar: AutosaveContent | null; whole: boolean } {
  switch (piece.kind) {
    case "none":
      return { soFar: null, whole: true };
    case "refused":
      throw new ProjectFileError(piece.message, piece.messageKey);
    case "head":
      return { soFar: { manual: { title: piece.title, chapters: [] }, leftOut: piece.leftOut, state: piece.state }, whole: false };
    case "chapters":
      content?.manual.chapters.push(...piece.chapters);
      return { soFar: content, whole: false };
    case "steps":
      content?.manual.chapters.at(-1)?.steps.push(...piece.steps);
      return { soFar: content, whole: false };
    case "end":
      return { soFar: content, whole: true };
  }
}

/** The whole reading on the calling thread, where no worker can start. */
export function readAutosaveContent(text: string, perPiece = RECORDS_PER_PIECE): AutosaveContent | null {
  let content: AutosaveContent | null = null;
  for (const piece of autosavePieces(text, perPiece)) {
    const taken = takePiece(content, piece);
    if (taken.whole) return taken.soFar;
    content = taken.soFar;
  }
  return content;
}
