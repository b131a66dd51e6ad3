import type { Chapter, Step } from "@/model/manual";

/** A step with readable ids and titles, for tests that follow steps around. */
export function fixtureStep(id: string, overrides: Partial<Step> = {}): Step {
  return {
    id,
    stepTitle: id,
    goal: "",
    actions: [],
    notes: [],
    imageId: "",
    imageTime: "00:00",
    isManual: false,
    candidateImageIds: [],
    annotations: [],
    ...overrides,
  };
}

/** A chapter whose steps are named after it: fixtureChapter("A", 2) holds A1 and A2. */
export function fixtureChapter(id: string, stepCount = 0): Chapter {
  const steps = Array.from({ length: stepCount }, (_, index) => fixtureStep(`${id}${index + 1}`));
  return { id, chapterTitle: id, chapterGoal: "", steps };
}

/** Chapters named by the letters of `names`, each with `stepCount` steps. */
export function fixtureChapters(names: string, stepCount = 0): Chapter[] {
  return [...names].map((name) => fixtureChapter(name, stepCount));
}

export const chapterIds = (chapters: Chapter[]) => chapters.map((chapter) => chapter.id).join("");
export const stepIds = (chapter: Chapter | undefined) => chapter?.steps.map((step) => step.id).join(",") ?? "";
