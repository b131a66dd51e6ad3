import type { Annotation, CropRect } from "./annotation";

/** One step of a chapter. Never changed in place once it is in the editor store. */
export interface Step {
  id: string;
  stepTitle: string;
  goal: string;
  actions: string[];
  notes: string[];
  /** Image id of the step's screenshot in the current media session; "" means no image. */
  imageId: string;
  /** Position of the screenshot in the trimmed video, "MM:SS". */
  imageTime: string;
  /** Added by the user rather than by the analysis. */
  isManual: boolean;
  candidateImageIds: string[];
  /** In pixels of the cropped image. */
  annotations: Annotation[];
  /** Fractions of the full screenshot; absent means uncropped. */
  cropRect?: CropRect;
  /** Hints of the extended analysis for automatic annotation; kept and saved, never shown. */
  uiElementType?: string;
  targetDescription?: string;
}

export interface Chapter {
  id: string;
  chapterTitle: string;
  /** Kept and saved, never shown or edited. */
  chapterGoal: string;
  steps: Step[];
}

/** The manual as an analysis run, an opened project or a restored autosave hands it to the editor. */
export interface Manual {
  title: string;
  chapters: Chapter[];
}

/** The manual an analysis run produces: the same record under the name the analysis speaks of. */
export type AnalysisResult = Manual;

// New chapters and steps take these titles whatever the interface language.
export const NEW_STEP_TITLE = "新しいステップ";
export const NEW_CHAPTER_TITLE = "新しいチャプター";

export function createStep(): Step {
  return {
    id: crypto.randomUUID(),
    stepTitle: NEW_STEP_TITLE,
    goal: "",
    actions: [],
    notes: [],
    imageId: "",
    imageTime: "00:00",
    isManual: true,
    candidateImageIds: [],
    annotations: [],
  };
}

export function createChapter(): Chapter {
  return { id: crypto.randomUUID(), chapterTitle: NEW_CHAPTER_TITLE, chapterGoal: "", steps: [] };
}

/**
 * A copy of the list with the element at fromIndex taken out and put back at
 * toIndex (an index into the list without it). The given list is not changed.
 */
export function moveItem<T>(list: readonly T[], fromIndex: number, toIndex: number): T[] {
  const copy = list.slice();
  const [moved] = copy.splice(fromIndex, 1);
  copy.splice(toIndex, 0, moved);
  return copy;
}
