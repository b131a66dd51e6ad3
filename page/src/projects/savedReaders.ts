import {
  type Annotation,
  type AnnotationType,
  type CropRect,
  DEFAULT_ANNOTATION_COLOR,
  DEFAULT_HIGHLIGHT_COLOR,
  DEFAULT_TEXT_FONT_FAMILY,
  newAnnotationId,
  TEXT_FALLBACK_FONT_SIZE,
} from "@/model/annotation";
import type { Chapter, Manual, Step } from "@/model/manual";
import type { AutosaveAppState, ProjectIndex, ProjectIndexEntry, SavedVideoInfo } from "./projectFormats";

/**
 * Readers of the stored documents. A file may come from an older build, an
 * imported archive or a hand edit, and the editor's views expect every member
 * of a step and chapter, so a reader fills a missing or ill-typed member with
 * its default and drops a record it cannot use, each with a console warning.
 * Only a document without its chapter list, or one larger than any the page
 * writes, is refused, with a `ProjectFileError` whose text is the
 * user-facing message.
 *
 * The document's size is the one bound: a text member is taken whatever its
 * length, since nothing in the editor limits what a user pastes, and a text
 * dropped here would be gone for good with the next save.
 */

export class ProjectFileError extends Error {
  constructor(
    message: string,
    /** The catalogue's key for the message, where it has one, so it is shown in the interface language. */
    readonly messageKey?: string,
  ) {
    super(message);
    this.name = "ProjectFileError";
  }
}

export const NO_CHAPTERS_MESSAGE = "プロジェクトデータにチャプターがありません";
export const NO_CHAPTERS_KEY = "project.noChapters";
export const UNREADABLE_PROJECT_MESSAGE = "プロジェクトデータの読み込みに失敗しました";

/** Far above a manual of a thousand annotated steps (a few megabytes), and still parsed in a moment. */
export const MAX_DOCUMENT_LENGTH = 32 * 1024 * 1024;

type Record_ = Record<string, unknown>;

function warn(what: string, detail?: unknown): void {
  console.warn(`[projects] ${what}`, ...(detail === undefined ? [] : [detail]));
}

// What the manual being read leaves out of its document: a stored value
// dropped or replaced, not a member that was never there. The readers run
// synchronously from `readManualLeavingOut`, so one counter serves a read.
let leftOut = 0;

function lost(what: string): void {
  warn(what);
  leftOut += 1;
}

function isRecord(value: unknown): value is Record_ {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

/** A string member, its default when it is missing or of another type (only the latter is worth a warning). */
function text(record: Record_, key: string, fallback: string, where: string): string {
  const value = record[key];
  if (isText(value)) return value;
  if (value !== undefined) lost(`${where}: ${key} is not a string; using ${JSON.stringify(fallback)}`);
  else warn(`${where}: ${key} is missing; using ${JSON.stringify(fallback)}`);
  return fallback;
}

function number(record: Record_, key: string, where: string): number {
  const value = record[key];
  if (isFiniteNumber(value)) return value;
  if (value !== undefined) lost(`${where}: ${key} is not a number; using 0`);
  else warn(`${where}: ${key} is missing; using 0`);
  return 0;
}

function flag(record: Record_, key: string, where: string): boolean {
  const value = record[key];
  if (typeof value === "boolean") return value;
  if (value !== undefined) lost(`${where}: ${key} is not true or false; using false`);
  else warn(`${where}: ${key} is missing; using false`);
  return false;
}

function textList(record: Record_, key: string, where: string): string[] {
  const value = record[key];
  if (!Array.isArray(value)) {
    if (value !== undefined) lost(`${where}: ${key} is not a list; using an empty one`);
    else warn(`${where}: ${key} is missing; using an empty one`);
    return [];
  }
  const texts = value.filter(isText);
  if (texts.length !== value.length) lost(`${where}: dropped ${value.length - texts.length} unreadable entries of ${key}`);
  return texts;
}

/** Missing, null or not a usable text: a fresh id, as if the record were new. */
function idOf(record: Record_, where: string): string {
  const value = record.id;
  if (isText(value) && value !== "") return value;
  if (value !== undefined && value !== null) warn(`${where}: id is not a text; using a fresh one`);
  return crypto.randomUUID();
}

/**
 * What each kind of drawing needs. `required` members have nothing to draw
 * without (a region without a size); every other member falls back to what
 * the drawing uses when it is missing, so a record from an older or edited
 * file keeps its place instead of being lost at the next save.
 */
const ANNOTATION_MEMBERS: Record<AnnotationType, { required: string[]; defaults: (stored: Record_, nextCallout: () => number) => Record_ }> = {
  rect: { required: ["width", "height"], defaults: () => ({ color: DEFAULT_ANNOTATION_COLOR }) },
  arrow: { required: [], defaults: (stored) => ({ endX: stored.x, endY: stored.y, color: DEFAULT_ANNOTATION_COLOR }) },
  blur: { required: ["width", "height"], defaults: () => ({}) },
  highlight: { required: ["width", "height"], defaults: () => ({ color: DEFAULT_HIGHLIGHT_COLOR }) },
  callout: {
    required: [],
    defaults: (stored, nextCallout) => ({
      number: isFiniteNumber(stored.number) ? stored.number : nextCallout(),
      color: DEFAULT_ANNOTATION_COLOR,
    }),
  },
  text: {
    required: [],
    defaults: () => ({ text: "", color: DEFAULT_ANNOTATION_COLOR, fontSize: TEXT_FALLBACK_FONT_SIZE, fontFamily: DEFAULT_TEXT_FONT_FAMILY }),
  },
};

function isMemberUsable(value: unknown, like: unknown): boolean {
  return typeof like === "number" ? isFiniteNumber(value) : isText(value);
}

function readAnnotation(value: unknown, nextCallout: () => number, where: string): Annotation | null {
  if (!isRecord(value) || typeof value.type !== "string" || !Object.hasOwn(ANNOTATION_MEMBERS, value.type)) return null;
  if (!isFiniteNumber(value.x) || !isFiniteNumber(value.y)) return null;
  const { required, defaults } = ANNOTATION_MEMBERS[value.type as AnnotationType];
  if (!required.every((key) => isFiniteNumber(value[key]))) return null;
  // The record stays as stored (optional members included); what is missing is filled.
  const read: Record_ = { ...value, id: isText(value.id) && value.id !== "" ? value.id : newAnnotationId() };
  const filled: string[] = [];
  const fallbacks = defaults(value, nextCallout);
  for (const [key, fallback] of Object.entries(fallbacks)) {
    if (isMemberUsable(value[key], fallback)) continue;
    read[key] = fallback;
    filled.push(key);
  }
  if (filled.length > 0) {
    const report = `${where}: ${value.type} annotation ${String(read.id)} lacked ${filled.join(", ")}; using the defaults`;
    if (filled.some((key) => value[key] !== undefined)) lost(report);
    else warn(report);
  }
  return read as unknown as Annotation;
}

/**
 * A callout without its number takes the next one above the highest in the
 * list, as a callout placed on the canvas does.
 */
function calloutNumbering(stored: unknown[]): () => number {
  let highest = 0;
  for (const item of stored) {
    if (isRecord(item) && item.type === "callout" && isFiniteNumber(item.number)) highest = Math.max(highest, item.number);
  }
  return () => (highest += 1);
}

function readAnnotations(record: Record_, where: string): Annotation[] {
  const value = record.annotations;
  if (!Array.isArray(value)) {
    if (value !== undefined) lost(`${where}: annotations is not a list; using an empty one`);
    else warn(`${where}: annotations is missing; using an empty one`);
    return [];
  }
  const nextCallout = calloutNumbering(value);
  const read = value.map((item) => readAnnotation(item, nextCallout, where)).filter((a): a is Annotation => a !== null);
  if (read.length !== value.length) lost(`${where}: dropped ${value.length - read.length} unreadable annotations`);
  return read;
}

function readCropRect(value: unknown, where: string): CropRect | undefined {
  if (value === undefined || value === null) return undefined;
  if (isRecord(value) && [value.x, value.y, value.width, value.height].every(isFiniteNumber)) {
    return value as unknown as CropRect;
  }
  lost(`${where}: crop_rect is unreadable; the step is shown uncropped`);
  return undefined;
}

function optionalText(record: Record_, key: string): string | undefined {
  return isText(record[key]) ? record[key] : undefined;
}

/** A stored step as the editor holds it, or null when it is no record at all. */
export function fromSavedStep(value: unknown): Step | null {
  if (!isRecord(value)) return null;
  const where = `step ${typeof value.id === "string" ? value.id : "(no id)"}`;
  const step: Step = {
    id: idOf(value, where),
    stepTitle: text(value, "step_title", "", where),
    goal: text(value, "goal", "", where),
    actions: textList(value, "actions", where),
    notes: textList(value, "notes", where),
    imageId: text(value, "image_id", "", where),
    imageTime: text(value, "image_time", "00:00", where),
    isManual: flag(value, "is_manual", where),
    candidateImageIds: textList(value, "candidate_image_ids", where),
    annotations: readAnnotations(value, where),
  };
  const cropRect = readCropRect(value.crop_rect, where);
  if (cropRect) step.cropRect = cropRect;
  const uiElementType = optionalText(value, "ui_element_type");
  if (uiElementType !== undefined) step.uiElementType = uiElementType;
  const targetDescription = optionalText(value, "target_description");
  if (targetDescription !== undefined) step.targetDescription = targetDescription;
  return step;
}

/** A stored chapter as the editor holds it, or null when it is no record at all. */
export function fromSavedChapter(value: unknown): Chapter | null {
  if (!isRecord(value)) return null;
  const where = `chapter ${typeof value.id === "string" ? value.id : "(no id)"}`;
  const storedSteps = Array.isArray(value.steps) ? value.steps : [];
  if (value.steps === undefined) warn(`${where}: steps is missing; using an empty one`);
  else if (!Array.isArray(value.steps)) lost(`${where}: steps is not a list; using an empty one`);
  const steps = storedSteps.map(fromSavedStep).filter((s): s is Step => s !== null);
  if (steps.length !== storedSteps.length) lost(`${where}: dropped ${storedSteps.length - steps.length} unreadable steps`);
  return {
    id: idOf(value, where),
    chapterTitle: text(value, "chapter_title", "", where),
    chapterGoal: text(value, "chapter_goal", "", where),
    steps,
  };
}

/** Refuses a text larger than the page ever writes, before it is parsed. */
function refuseTooLarge(text: string): void {
  if (text.length <= MAX_DOCUMENT_LENGTH) return;
  throw new ProjectFileError(`${UNREADABLE_PROJECT_MESSAGE}: the document is larger than ${MAX_DOCUMENT_LENGTH} characters`);
}

/**
 * Parses a stored text; a text that is not JSON, or one larger than the page
 * ever writes, is refused with the reason.
 */
export function parseStoredJson(text: string): unknown {
  refuseTooLarge(text);
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new ProjectFileError(`${UNREADABLE_PROJECT_MESSAGE}: ${error instanceof Error ? error.message : String(error)}`);
  }
}

/**
 * A stored autosave, or null when the text is too large, not JSON or no
 * object: the file is then no offer to recover, and the page goes on.
 */
export function parseStoredAutosave(text: string): Record_ | null {
  let parsed: unknown;
  try {
    parsed = parseStoredJson(text);
  } catch (error) {
    warn(`the autosave is unreadable: ${error instanceof Error ? error.message : String(error)}`);
    return null;
  }
  // A bare number or list is no document; handing it on would break the recovery dialog.
  if (!isRecord(parsed)) return null;
  return parsed;
}

/** The manual of a parsed project document (`project.json`, or the `project_data` of an autosave). */
export function readManual(document: unknown): Manual {
  if (!isRecord(document) || !Array.isArray(document.chapters)) throw new ProjectFileError(NO_CHAPTERS_MESSAGE, NO_CHAPTERS_KEY);
  const meta = isRecord(document.meta) ? document.meta : {};
  const title = isText(meta.title) ? meta.title : "";
  if (meta.title !== undefined && !isText(meta.title)) lost("meta.title is not a string; using an empty title");
  const chapters = document.chapters.map(fromSavedChapter).filter((c): c is Chapter => c !== null);
  if (chapters.length !== document.chapters.length) {
    lost(`dropped ${document.chapters.length - chapters.length} unreadable chapters`);
  }
  return { title, chapters };
}

/**
 * The manual of a parsed document and how many stored values it could not
 * keep, so that the editor can say so before a save makes the loss final.
 */
export function readManualLeavingOut(document: unknown): { manual: Manual; leftOut: number } {
  leftOut = 0;
  const manual = readManual(document);
  return { manual, leftOut };
}

/** The video members of a parsed project document; each missing one is its "no video" value. */
export function readVideoInfo(document: unknown): SavedVideoInfo {
  const metadata = isRecord(document) && isRecord(document.metadata) ? document.metadata : {};
  const info = isRecord(metadata.video_info) ? metadata.video_info : {};
  const where = "video_info";
  return {
    filename: isText(info.filename) ? info.filename : "",
    duration_sec: number(info, "duration_sec", where),
    resolution: isText(info.resolution) ? info.resolution : "",
    trim_start_sec: number(info, "trim_start_sec", where),
    trim_end_sec: number(info, "trim_end_sec", where),
  };
}

function nullableText(record: Record_, key: string): string | null {
  return isText(record[key]) ? record[key] : null;
}

/** The page state of a parsed autosave document; what is missing reads as "none". */
export function readAutosaveAppState(document: unknown): AutosaveAppState {
  const state = isRecord(document) && isRecord(document.app_state) ? document.app_state : {};
  const where = "app_state";
  return {
    current_project_id: nullableText(state, "current_project_id"),
    session_id: nullableText(state, "session_id"),
    screenshot_dir: nullableText(state, "screenshot_dir"),
    video_filename: isText(state.video_filename) ? state.video_filename : "",
    duration_sec: number(state, "duration_sec", where),
    resolution: isText(state.resolution) ? state.resolution : "",
    trim_start_sec: number(state, "trim_start_sec", where),
    trim_end_sec: number(state, "trim_end_sec", where),
  };
}

function readIndexEntry(value: unknown): ProjectIndexEntry | null {
  if (!isRecord(value) || !isText(value.id) || value.id === "") return null;
  const where = `index entry ${value.id}`;
  const count = (key: string) => {
    const n = value[key];
    return isFiniteNumber(n) && n >= 0 ? Math.floor(n) : 0;
  };
  // Members of its own that a later build may add stay with the entry.
  return {
    ...value,
    id: value.id,
    title: text(value, "title", "", where),
    video_filename: isText(value.video_filename) ? value.video_filename : "",
    chapter_count: count("chapter_count"),
    step_count: count("step_count"),
    created_at: isText(value.created_at) ? value.created_at : "",
    updated_at: isText(value.updated_at) ? value.updated_at : "",
  };
}

/**
 * The project index. A text that is not JSON, or one too large, rejects (the
 * list then shows why); a document without a usable list reads as an empty
 * one, and entries without an id are dropped.
 */
export function readProjectIndex(text: string): ProjectIndex {
  refuseTooLarge(text);
  const parsed: unknown = JSON.parse(text);
  const document = isRecord(parsed) ? parsed : {};
  if (!isRecord(parsed)) warn("the project index is not an object; reading it as empty");
  const stored = Array.isArray(document.projects) ? document.projects : [];
  if (document.projects !== undefined && !Array.isArray(document.projects)) warn("projects is not a list; reading it as empty");
  const projects = stored.map(readIndexEntry).filter((e): e is ProjectIndexEntry => e !== null);
  if (projects.length !== stored.length) warn(`dropped ${stored.length - projects.length} unreadable index entries`);
  return { ...document, projects };
}
