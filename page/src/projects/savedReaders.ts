import type { Annotation, AnnotationType, CropRect } from "@/annotation/annotationModel";
import type { Chapter, Manual, Step } from "@/editor/manualModel";
import type { AutosaveAppState, ProjectIndex, ProjectIndexEntry, SavedVideoInfo } from "./projectFormats";

/**
 * Readers of the stored documents. A file may come from an older build, an
 * imported archive or a hand edit, and the editor's views expect every member
 * of a step and chapter, so a reader fills a missing or ill-typed member with
 * its default and drops a record it cannot use, each with a console warning.
 * Only a document without its chapter list is refused, with a
 * `ProjectFileError` whose text is the user-facing message.
 */

export class ProjectFileError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ProjectFileError";
  }
}

export const NO_CHAPTERS_MESSAGE = "プロジェクトデータにチャプターがありません";
export const UNREADABLE_PROJECT_MESSAGE = "プロジェクトデータの読み込みに失敗しました";

type Record_ = Record<string, unknown>;

function warn(what: string, detail?: unknown): void {
  console.warn(`[projects] ${what}`, ...(detail === undefined ? [] : [detail]));
}

function isRecord(value: unknown): value is Record_ {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** A string member, its default when it is missing or of another type (only the latter is worth a warning). */
function text(record: Record_, key: string, fallback: string, where: string): string {
  const value = record[key];
  if (typeof value === "string") return value;
  if (value !== undefined) warn(`${where}: ${key} is not a string; using ${JSON.stringify(fallback)}`);
  else warn(`${where}: ${key} is missing; using ${JSON.stringify(fallback)}`);
  return fallback;
}

function number(record: Record_, key: string, where: string): number {
  const value = record[key];
  if (isFiniteNumber(value)) return value;
  warn(`${where}: ${key} is not a number; using 0`);
  return 0;
}

function flag(record: Record_, key: string, where: string): boolean {
  const value = record[key];
  if (typeof value === "boolean") return value;
  warn(`${where}: ${key} is not true or false; using false`);
  return false;
}

function textList(record: Record_, key: string, where: string): string[] {
  const value = record[key];
  if (!Array.isArray(value)) {
    warn(`${where}: ${key} is not a list; using an empty one`);
    return [];
  }
  const texts = value.filter((item): item is string => typeof item === "string");
  if (texts.length !== value.length) warn(`${where}: dropped ${value.length - texts.length} non-text entries of ${key}`);
  return texts;
}

/** Missing, null or not a usable text: a fresh id, as if the record were new. */
function idOf(record: Record_, where: string): string {
  const value = record.id;
  if (typeof value === "string" && value !== "") return value;
  if (value !== undefined && value !== null) warn(`${where}: id is not a text; using a fresh one`);
  return crypto.randomUUID();
}

// The members each kind of drawing cannot be drawn without.
const ANNOTATION_MEMBERS: Record<AnnotationType, Record<string, "number" | "string">> = {
  rect: { width: "number", height: "number", color: "string" },
  arrow: { endX: "number", endY: "number", color: "string" },
  blur: { width: "number", height: "number" },
  highlight: { width: "number", height: "number", color: "string" },
  callout: { number: "number", color: "string" },
  text: { text: "string", color: "string", fontSize: "number", fontFamily: "string" },
};

function readAnnotation(value: unknown): Annotation | null {
  if (!isRecord(value) || typeof value.type !== "string" || !Object.hasOwn(ANNOTATION_MEMBERS, value.type)) return null;
  if (!isFiniteNumber(value.x) || !isFiniteNumber(value.y)) return null;
  const members = ANNOTATION_MEMBERS[value.type as AnnotationType];
  for (const [key, kind] of Object.entries(members)) {
    if (kind === "number" ? !isFiniteNumber(value[key]) : typeof value[key] !== "string") return null;
  }
  // The record stays as stored (optional members included); only a missing id is filled.
  const id = typeof value.id === "string" && value.id !== "" ? value.id : crypto.randomUUID();
  return { ...value, id } as unknown as Annotation;
}

function readAnnotations(record: Record_, where: string): Annotation[] {
  const value = record.annotations;
  if (!Array.isArray(value)) {
    warn(`${where}: annotations is not a list; using an empty one`);
    return [];
  }
  const read = value.map(readAnnotation).filter((a): a is Annotation => a !== null);
  if (read.length !== value.length) warn(`${where}: dropped ${value.length - read.length} unreadable annotations`);
  return read;
}

function readCropRect(value: unknown, where: string): CropRect | undefined {
  if (value === undefined || value === null) return undefined;
  if (isRecord(value) && [value.x, value.y, value.width, value.height].every(isFiniteNumber)) {
    return value as unknown as CropRect;
  }
  warn(`${where}: crop_rect is unreadable; the step is shown uncropped`);
  return undefined;
}

function optionalText(record: Record_, key: string): string | undefined {
  return typeof record[key] === "string" ? (record[key] as string) : undefined;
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
  if (!Array.isArray(value.steps)) warn(`${where}: steps is not a list; using an empty one`);
  const steps = storedSteps.map(fromSavedStep).filter((s): s is Step => s !== null);
  if (steps.length !== storedSteps.length) warn(`${where}: dropped ${storedSteps.length - steps.length} unreadable steps`);
  return {
    id: idOf(value, where),
    chapterTitle: text(value, "chapter_title", "", where),
    chapterGoal: text(value, "chapter_goal", "", where),
    steps,
  };
}

/** Parses a stored text; a text that is not JSON is refused with the parser's reason. */
export function parseStoredJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new ProjectFileError(`${UNREADABLE_PROJECT_MESSAGE}: ${error instanceof Error ? error.message : String(error)}`);
  }
}

/** The manual of a parsed project document (`project.json`, or the `project_data` of an autosave). */
export function readManual(document: unknown): Manual {
  if (!isRecord(document) || !Array.isArray(document.chapters)) throw new ProjectFileError(NO_CHAPTERS_MESSAGE);
  const meta = isRecord(document.meta) ? document.meta : {};
  const title = typeof meta.title === "string" ? meta.title : "";
  if (meta.title !== undefined && typeof meta.title !== "string") warn("meta.title is not a text; using an empty title");
  const chapters = document.chapters.map(fromSavedChapter).filter((c): c is Chapter => c !== null);
  if (chapters.length !== document.chapters.length) {
    warn(`dropped ${document.chapters.length - chapters.length} unreadable chapters`);
  }
  return { title, chapters };
}

/** The video members of a parsed project document; each missing one is its "no video" value. */
export function readVideoInfo(document: unknown): SavedVideoInfo {
  const metadata = isRecord(document) && isRecord(document.metadata) ? document.metadata : {};
  const info = isRecord(metadata.video_info) ? metadata.video_info : {};
  const where = "video_info";
  return {
    filename: typeof info.filename === "string" ? info.filename : "",
    duration_sec: number(info, "duration_sec", where),
    resolution: typeof info.resolution === "string" ? info.resolution : "",
    trim_start_sec: number(info, "trim_start_sec", where),
    trim_end_sec: number(info, "trim_end_sec", where),
  };
}

function nullableText(record: Record_, key: string): string | null {
  return typeof record[key] === "string" ? (record[key] as string) : null;
}

/** The page state of a parsed autosave document; what is missing reads as "none". */
export function readAutosaveAppState(document: unknown): AutosaveAppState {
  const state = isRecord(document) && isRecord(document.app_state) ? document.app_state : {};
  const where = "app_state";
  return {
    current_project_id: nullableText(state, "current_project_id"),
    session_id: nullableText(state, "session_id"),
    screenshot_dir: nullableText(state, "screenshot_dir"),
    video_filename: typeof state.video_filename === "string" ? state.video_filename : "",
    duration_sec: number(state, "duration_sec", where),
    resolution: typeof state.resolution === "string" ? state.resolution : "",
    trim_start_sec: number(state, "trim_start_sec", where),
    trim_end_sec: number(state, "trim_end_sec", where),
  };
}

/** The time an autosave was written, or null when the document holds none. */
export function autosaveTime(document: unknown): string | null {
  const data = isRecord(document) && isRecord(document.project_data) ? document.project_data : {};
  const metadata = isRecord(data.metadata) ? data.metadata : {};
  return typeof metadata.processed_at === "string" ? metadata.processed_at : null;
}

function readIndexEntry(value: unknown): ProjectIndexEntry | null {
  if (!isRecord(value) || typeof value.id !== "string" || value.id === "") return null;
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
    video_filename: typeof value.video_filename === "string" ? value.video_filename : "",
    chapter_count: count("chapter_count"),
    step_count: count("step_count"),
    created_at: typeof value.created_at === "string" ? value.created_at : "",
    updated_at: typeof value.updated_at === "string" ? value.updated_at : "",
  };
}

/**
 * The project index. A text that is not JSON rejects (the list then shows
 * why); a document without a usable list reads as an empty one, and entries
 * without an id are dropped.
 */
export function readProjectIndex(text: string): ProjectIndex {
  const parsed: unknown = JSON.parse(text);
  const document = isRecord(parsed) ? parsed : {};
  if (!isRecord(parsed)) warn("the project index is not an object; reading it as empty");
  const stored = Array.isArray(document.projects) ? document.projects : [];
  if (document.projects !== undefined && !Array.isArray(document.projects)) warn("projects is not a list; reading it as empty");
  const projects = stored.map(readIndexEntry).filter((e): e is ProjectIndexEntry => e !== null);
  if (projects.length !== stored.length) warn(`dropped ${stored.length - projects.length} unreadable index entries`);
  return { ...document, projects };
}
