import { create } from "zustand";
import type { AnswerCut } from "@/model/answerCut";
import type { StepWithoutImage } from "./leftOutImages";

/**
 * Quiet notices of the project flows that the editor shows at its edge: a
 * failed autosave (kept until a pass succeeds), the steps a save stored
 * without their picture, the steps an opened project showed without it (its
 * picture did not read) and those it showed with fewer candidates (one of
 * theirs did not read), a restore that could not take its images along,
 * how many stored values an opened document could not keep, and what of a
 * fresh analysis's answer was cut to its limits.
 */
export interface ProjectNoticesState {
  autosaveError: string | null;
  stepsWithoutImage: StepWithoutImage[];
  stepsOpenedWithoutImage: StepWithoutImage[];
  stepsOpenedWithoutCandidates: StepWithoutImage[];
  restoredWithoutImages: boolean;
  leftOutOnOpen: number;
  answerCuts: AnswerCut[];
  setAutosaveError(message: string | null): void;
  setStepsWithoutImage(steps: StepWithoutImage[]): void;
  setStepsOpenedWithoutImage(steps: StepWithoutImage[]): void;
  setStepsOpenedWithoutCandidates(steps: StepWithoutImage[]): void;
  setRestoredWithoutImages(value: boolean): void;
  setLeftOutOnOpen(count: number): void;
  setAnswerCuts(cuts: AnswerCut[]): void;
  clearAll(): void;
}

export const useProjectNotices = create<ProjectNoticesState>()((set) => ({
  autosaveError: null,
  stepsWithoutImage: [],
  stepsOpenedWithoutImage: [],
  stepsOpenedWithoutCandidates: [],
  restoredWithoutImages: false,
  leftOutOnOpen: 0,
  answerCuts: [],
  setAutosaveError: (message) => set({ autosaveError: message }),
  setStepsWithoutImage: (steps) => set({ stepsWithoutImage: steps }),
  setStepsOpenedWithoutImage: (steps) => set({ stepsOpenedWithoutImage: steps }),
  setStepsOpenedWithoutCandidates: (steps) => set({ stepsOpenedWithoutCandidates: steps }),
  setRestoredWithoutImages: (value) => set({ restoredWithoutImages: value }),
  setLeftOutOnOpen: (count) => set({ leftOutOnOpen: count }),
  setAnswerCuts: (cuts) => set({ answerCuts: cuts }),
  clearAll: () => set({ autosaveError: null, stepsWithoutImage: [], stepsOpenedWithoutImage: [], stepsOpenedWithoutCandidates: [], restoredWithoutImages: false, leftOutOnOpen: 0, answerCuts: [] }),
}));
