import { create } from "zustand";
import type { Annotation, CropRect } from "@/model/annotation";
import { type Chapter, createChapter, createStep, type Manual, moveItem, type Step } from "@/model/manual";
import { selectionAfterDelete, selectionAfterInsert, selectionAfterMove } from "./selection";

export interface EditorState {
  title: string;
  chapters: Chapter[];
  /** Index of the chapter that holds the selected step. */
  selectedChapterIndex: number | null;
  /** Index of the selected step within that chapter. */
  selectedStepIndex: number | null;
  /**
   * Changed since it was last written: set by every edit and by a manual that
   * comes in unsaved; cleared when the manual is loaded from a project,
   * emptied, saved or autosaved.
   */
  isDirty: boolean;
  /**
   * The manual is kept in a project as it was opened or last saved. A manual
   * from an analysis or from the autosave is in none until its first save,
   * however often the autosave has written it.
   */
  isSaved: boolean;
}

export interface OpenOptions {
  /** A manual that no project holds yet (an analysis result, a restored autosave). */
  unsaved?: boolean;
}

export interface EditorActions {
  initializeFromAnalysis(manual: Manual, options?: OpenOptions): void;
  resetEditor(): void;
  clearDirty(): void;
  markSaved(): void;
  selectStep(chapterIndex: number, stepIndex: number): void;

  setTitle(title: string): void;
  addChapter(): void;
  /** Puts a chapter back at an index, as undoing its deletion does. */
  insertChapter(chapterIndex: number, chapter: Chapter): void;
  deleteChapter(chapterIndex: number): void;
  reorderChapters(fromIndex: number, toIndex: number): void;
  updateChapterTitle(chapterIndex: number, title: string): void;
  addStep(chapterIndex: number, atIndex: number): void;
  /** Puts a step back at an index of its chapter, as undoing its deletion does. */
  insertStep(chapterIndex: number, stepIndex: number, step: Step): void;
  deleteStep(chapterIndex: number, stepIndex: number): void;
  reorderSteps(chapterIndex: number, fromIndex: number, toIndex: number): void;
  updateStepTitle(chapterIndex: number, stepIndex: number, text: string): void;
  updateStepGoal(chapterIndex: number, stepIndex: number, text: string): void;
  updateStepActions(chapterIndex: number, stepIndex: number, actions: string[]): void;
  updateStepNotes(chapterIndex: number, stepIndex: number, notes: string[]): void;
  updateStepImageId(chapterIndex: number, stepIndex: number, imageId: string): void;
  /** Sets the crop and, when given, the annotations moved to it, in one change. */
  updateStepCropRect(chapterIndex: number, stepIndex: number, cropRect: CropRect | undefined, annotations?: Annotation[]): void;
  setStepAnnotations(chapterIndex: number, stepIndex: number, annotations: Annotation[]): void;
}

export type EditorStore = EditorState & EditorActions;

function emptyManual(): EditorState {
  return { title: "", chapters: [], selectedChapterIndex: null, selectedStepIndex: null, isDirty: false, isSaved: true };
}

/**
 * Whether leaving the manual now loses work: an edit not yet written, or a
 * manual that no project holds (the autosave alone does not keep it, since
 * the next analysis or restore replaces that file).
 */
export function hasUnsavedWork(state: Pick<EditorState, "isDirty" | "isSaved">): boolean {
  return state.isDirty || !state.isSaved;
}

/*
 * Chapters and steps are never changed in place: an edit copies the path from
 * the chapters list down to what it changes and keeps every other object, so
 * views selecting an untouched chapter or step see the same object and skip
 * their render. An index that names nothing leaves the list itself unchanged.
 */

function replaceChapter(
  chapters: Chapter[],
  chapterIndex: number,
  change: (chapter: Chapter) => Chapter,
): Chapter[] {
  const chapter = chapters[chapterIndex];
  if (!chapter) return chapters;
  const copy = chapters.slice();
  copy[chapterIndex] = change(chapter);
  return copy;
}

export function replaceStep(
  chapters: Chapter[],
  chapterIndex: number,
  stepIndex: number,
  change: (step: Step) => Step,
): Chapter[] {
  const step = chapters[chapterIndex]?.steps[stepIndex];
  if (!step) return chapters;
  return replaceChapter(chapters, chapterIndex, (chapter) => {
    const steps = chapter.steps.slice();
    steps[stepIndex] = change(step);
    return { ...chapter, steps };
  });
}

function withoutCrop(step: Step): Step {
  const { cropRect: _dropped, ...rest } = step;
  return rest;
}

export const useEditorStore = create<EditorStore>()((set) => {
  const editStep = (chapterIndex: number, stepIndex: number, change: (step: Step) => Step) =>
    set((state) => ({ chapters: replaceStep(state.chapters, chapterIndex, stepIndex, change), isDirty: true }));

  return {
    ...emptyManual(),

    initializeFromAnalysis: ({ title, chapters }, { unsaved = false } = {}) =>
      set({ title, chapters, selectedChapterIndex: null, selectedStepIndex: null, isDirty: unsaved, isSaved: !unsaved }),
    resetEditor: () => set(emptyManual()),
    clearDirty: () => set({ isDirty: false }),
    markSaved: () => set({ isSaved: true }),
    selectStep: (chapterIndex, stepIndex) =>
      set({ selectedChapterIndex: chapterIndex, selectedStepIndex: stepIndex }),

    setTitle: (title) => set({ title, isDirty: true }),

    addChapter: () => set((state) => ({ chapters: [...state.chapters, createChapter()], isDirty: true })),

    insertChapter: (chapterIndex, chapter) =>
      set((state) => {
        const chapters = state.chapters.slice();
        chapters.splice(chapterIndex, 0, chapter);
        return {
          chapters,
          selectedChapterIndex: selectionAfterInsert(state.selectedChapterIndex, chapterIndex),
          isDirty: true,
        };
      }),

    deleteChapter: (chapterIndex) =>
      set((state) => {
        if (!state.chapters[chapterIndex]) return { isDirty: true };
        const selected = state.selectedChapterIndex;
        const chapters = state.chapters.filter((_, index) => index !== chapterIndex);
        if (selected === chapterIndex) {
          return { chapters, selectedChapterIndex: null, selectedStepIndex: null, isDirty: true };
        }
        return { chapters, selectedChapterIndex: selectionAfterDelete(selected, chapterIndex), isDirty: true };
      }),

    reorderChapters: (fromIndex, toIndex) =>
      set((state) => ({
        chapters: moveItem(state.chapters, fromIndex, toIndex),
        selectedChapterIndex: selectionAfterMove(state.selectedChapterIndex, fromIndex, toIndex),
        isDirty: true,
      })),

    updateChapterTitle: (chapterIndex, chapterTitle) =>
      set((state) => ({
        chapters: replaceChapter(state.chapters, chapterIndex, (chapter) => ({ ...chapter, chapterTitle })),
        isDirty: true,
      })),

    addStep: (chapterIndex, atIndex) =>
      set((state) => ({
        chapters: replaceChapter(state.chapters, chapterIndex, (chapter) => {
          const steps = chapter.steps.slice();
          steps.splice(Math.min(atIndex, steps.length), 0, createStep());
          return { ...chapter, steps };
        }),
        isDirty: true,
      })),

    insertStep: (chapterIndex, stepIndex, step) =>
      set((state) => {
        const chapters = replaceChapter(state.chapters, chapterIndex, (chapter) => {
          const steps = chapter.steps.slice();
          steps.splice(stepIndex, 0, step);
          return { ...chapter, steps };
        });
        if (state.selectedChapterIndex !== chapterIndex) return { chapters, isDirty: true };
        return { chapters, selectedStepIndex: selectionAfterInsert(state.selectedStepIndex, stepIndex), isDirty: true };
      }),

    deleteStep: (chapterIndex, stepIndex) =>
      set((state) => {
        if (!state.chapters[chapterIndex]?.steps[stepIndex]) return { isDirty: true };
        const chapters = replaceChapter(state.chapters, chapterIndex, (chapter) => ({
          ...chapter,
          steps: chapter.steps.filter((_, index) => index !== stepIndex),
        }));
        if (state.selectedChapterIndex !== chapterIndex) return { chapters, isDirty: true };
        if (state.selectedStepIndex === stepIndex) {
          return { chapters, selectedChapterIndex: null, selectedStepIndex: null, isDirty: true };
        }
        return { chapters, selectedStepIndex: selectionAfterDelete(state.selectedStepIndex, stepIndex), isDirty: true };
      }),

    reorderSteps: (chapterIndex, fromIndex, toIndex) =>
      set((state) => {
        const chapters = replaceChapter(state.chapters, chapterIndex, (chapter) => ({
          ...chapter,
          steps: moveItem(chapter.steps, fromIndex, toIndex),
        }));
        if (state.selectedChapterIndex !== chapterIndex) return { chapters, isDirty: true };
        return {
          chapters,
          selectedStepIndex: selectionAfterMove(state.selectedStepIndex, fromIndex, toIndex),
          isDirty: true,
        };
      }),

    updateStepTitle: (c, s, stepTitle) => editStep(c, s, (step) => ({ ...step, stepTitle })),
    updateStepGoal: (c, s, goal) => editStep(c, s, (step) => ({ ...step, goal })),
    updateStepActions: (c, s, actions) => editStep(c, s, (step) => ({ ...step, actions })),
    updateStepNotes: (c, s, notes) => editStep(c, s, (step) => ({ ...step, notes })),
    updateStepImageId: (c, s, imageId) => editStep(c, s, (step) => ({ ...step, imageId })),
    // Removing the crop drops the key, so a saved step carries no crop at all.
    updateStepCropRect: (c, s, cropRect, annotations) =>
      editStep(c, s, (step) => {
        const moved = annotations ? { ...step, annotations } : step;
        return cropRect ? { ...moved, cropRect } : withoutCrop(moved);
      }),
    setStepAnnotations: (c, s, annotations) => editStep(c, s, (step) => ({ ...step, annotations })),
  };
});

/** The selected step, or undefined when the selection names none. */
export function selectedStepOf(state: EditorState): Step | undefined {
  const { selectedChapterIndex: c, selectedStepIndex: s } = state;
  if (c === null || s === null) return undefined;
  return state.chapters[c]?.steps[s];
}
