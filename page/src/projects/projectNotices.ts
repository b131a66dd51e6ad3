import { create } from "zustand";
import type { StepWithoutImage } from "./leftOutImages";

/**
 * Quiet notices of the project flows that the editor shows at its edge: a
 * failed autosave (kept until a pass succeeds), the steps a save stored
 * without their picture, and a restore that could not take its images along.
 */
export interface ProjectNoticesState {
  autosaveError: string | null;
  stepsWithoutImage: StepWithoutImage[];
  restoredWithoutImages: boolean;
  setAutosaveError(message: string | null): void;
  setStepsWithoutImage(steps: StepWithoutImage[]): void;
  setRestoredWithoutImages(value: boolean): void;
  clearAll(): void;
}

export const useProjectNotices = create<ProjectNoticesState>()((set) => ({
  autosaveError: null,
  stepsWithoutImage: [],
  restoredWithoutImages: false,
  setAutosaveError: (message) => set({ autosaveError: message }),
  setStepsWithoutImage: (steps) => set({ stepsWithoutImage: steps }),
  setRestoredWithoutImages: (value) => set({ restoredWithoutImages: value }),
  clearAll: () => set({ autosaveError: null, stepsWithoutImage: [], restoredWithoutImages: false }),
}));
