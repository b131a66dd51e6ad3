/*
 * The edits of the manual as undoable commands. Each captures what it will
 * restore from the editor store when it is constructed, so it must be built
 * right before it is handed to the history. Chapters and steps are addressed
 * by index: undo and redo always run in the state that followed or preceded
 * the command. Captures are references or shallow list copies, which is safe
 * because the store never changes a chapter, step or list in place.
 */
import { type Annotation, type CropRect, shiftAnnotationsForCrop } from "@/model/annotation";
import type { EditCommand } from "./editCommand";
import { useEditorStore } from "./editorStore";
import type { Chapter, Step } from "@/model/manual";

const store = () => useEditorStore.getState();

function stepAt(chapterIndex: number, stepIndex: number): Step {
  const step = store().chapters[chapterIndex]?.steps[stepIndex];
  if (!step) throw new Error(`no step at ${chapterIndex}/${stepIndex}`);
  return step;
}

function chapterAt(chapterIndex: number): Chapter {
  const chapter = store().chapters[chapterIndex];
  if (!chapter) throw new Error(`no chapter at ${chapterIndex}`);
  return chapter;
}

export class UpdateTitleCommand implements EditCommand {
  private readonly oldTitle = store().title;
  constructor(private readonly newTitle: string) {}
  execute(): void {
    store().setTitle(this.newTitle);
  }
  undo(): void {
    store().setTitle(this.oldTitle);
  }
}

export class UpdateChapterTitleCommand implements EditCommand {
  private readonly oldTitle: string;
  constructor(
    private readonly chapterIndex: number,
    private readonly newTitle: string,
  ) {
    this.oldTitle = chapterAt(chapterIndex).chapterTitle;
  }
  execute(): void {
    store().updateChapterTitle(this.chapterIndex, this.newTitle);
  }
  undo(): void {
    store().updateChapterTitle(this.chapterIndex, this.oldTitle);
  }
}

export class AddChapterCommand implements EditCommand {
  // Every run makes a fresh chapter, so a redo appends a different blank one.
  execute(): void {
    store().addChapter();
  }
  undo(): void {
    const last = store().chapters.length - 1;
    if (last >= 0) store().deleteChapter(last);
  }
}

export class DeleteChapterCommand implements EditCommand {
  private readonly deletedChapter: Chapter;
  constructor(private readonly chapterIndex: number) {
    this.deletedChapter = chapterAt(chapterIndex);
  }
  execute(): void {
    store().deleteChapter(this.chapterIndex);
  }
  undo(): void {
    store().insertChapter(this.chapterIndex, this.deletedChapter);
  }
}

export class ReorderChaptersCommand implements EditCommand {
  constructor(
    private readonly oldIndex: number,
    private readonly newIndex: number,
  ) {}
  execute(): void {
    store().reorderChapters(this.oldIndex, this.newIndex);
  }
  undo(): void {
    store().reorderChapters(this.newIndex, this.oldIndex);
  }
}

export class AddStepCommand implements EditCommand {
  constructor(
    private readonly chapterIndex: number,
    private readonly insertIndex: number,
  ) {}
  // Every run makes a fresh step, so a redo inserts a different blank one.
  execute(): void {
    store().addStep(this.chapterIndex, this.insertIndex);
  }
  undo(): void {
    store().deleteStep(this.chapterIndex, this.insertIndex);
  }
}

export class DeleteStepCommand implements EditCommand {
  private readonly deletedStep: Step;
  constructor(
    private readonly chapterIndex: number,
    private readonly stepIndex: number,
  ) {
    this.deletedStep = stepAt(chapterIndex, stepIndex);
  }
  execute(): void {
    store().deleteStep(this.chapterIndex, this.stepIndex);
  }
  undo(): void {
    store().insertStep(this.chapterIndex, this.stepIndex, this.deletedStep);
  }
}

export class ReorderStepsCommand implements EditCommand {
  constructor(
    private readonly chapterIndex: number,
    private readonly oldIndex: number,
    private readonly newIndex: number,
  ) {}
  execute(): void {
    store().reorderSteps(this.chapterIndex, this.oldIndex, this.newIndex);
  }
  undo(): void {
    store().reorderSteps(this.chapterIndex, this.newIndex, this.oldIndex);
  }
}

export type StepTextField = "title" | "goal" | "actions" | "notes";
type StepFieldValue<F extends StepTextField> = F extends "title" | "goal" ? string : string[];

function readStepField(step: Step, field: StepTextField): string | string[] {
  switch (field) {
    case "title":
      return step.stepTitle;
    case "goal":
      return step.goal;
    case "actions":
      return step.actions.slice();
    case "notes":
      return step.notes.slice();
  }
}

function writeStepField(chapterIndex: number, stepIndex: number, field: StepTextField, value: string | string[]) {
  const actions = store();
  switch (field) {
    case "title":
      return actions.updateStepTitle(chapterIndex, stepIndex, value as string);
    case "goal":
      return actions.updateStepGoal(chapterIndex, stepIndex, value as string);
    case "actions":
      return actions.updateStepActions(chapterIndex, stepIndex, value as string[]);
    case "notes":
      return actions.updateStepNotes(chapterIndex, stepIndex, value as string[]);
  }
}

export class UpdateStepFieldCommand<F extends StepTextField = StepTextField> implements EditCommand {
  private readonly oldValue: string | string[];
  constructor(
    private readonly chapterIndex: number,
    private readonly stepIndex: number,
    private readonly field: F,
    private readonly newValue: StepFieldValue<F>,
  ) {
    this.oldValue = readStepField(stepAt(chapterIndex, stepIndex), field);
  }
  execute(): void {
    writeStepField(this.chapterIndex, this.stepIndex, this.field, this.newValue);
  }
  undo(): void {
    writeStepField(this.chapterIndex, this.stepIndex, this.field, this.oldValue);
  }
}

export class ChangeStepImageCommand implements EditCommand {
  private readonly oldImageId: string;
  constructor(
    private readonly chapterIndex: number,
    private readonly stepIndex: number,
    private readonly newImageId: string,
  ) {
    this.oldImageId = stepAt(chapterIndex, stepIndex).imageId;
  }
  // Crop and annotations stay: they keep their place relative to the new image's corner.
  execute(): void {
    store().updateStepImageId(this.chapterIndex, this.stepIndex, this.newImageId);
  }
  undo(): void {
    store().updateStepImageId(this.chapterIndex, this.stepIndex, this.oldImageId);
  }
}

/**
 * A new crop, or none, with the step's annotations moved by the change of
 * the crop's corner, so each stays on what it marks: a blur keeps covering
 * the same text. The size is the full screenshot's natural size in pixels,
 * which the crop's fractions are of. Undo puts back the crop and the exact
 * list from before.
 */
export class UpdateCropRectCommand implements EditCommand {
  private readonly oldCropRect: CropRect | undefined;
  private readonly oldAnnotations: Annotation[];
  private readonly newAnnotations: Annotation[];
  constructor(
    private readonly chapterIndex: number,
    private readonly stepIndex: number,
    private readonly newCropRect: CropRect | undefined,
    imageSize: { width: number; height: number },
  ) {
    const step = stepAt(chapterIndex, stepIndex);
    this.oldCropRect = step.cropRect;
    this.oldAnnotations = step.annotations;
    this.newAnnotations = shiftAnnotationsForCrop(step.annotations, step.cropRect, newCropRect, imageSize.width, imageSize.height);
  }
  execute(): void {
    store().updateStepCropRect(this.chapterIndex, this.stepIndex, this.newCropRect, this.newAnnotations);
  }
  undo(): void {
    store().updateStepCropRect(this.chapterIndex, this.stepIndex, this.oldCropRect, this.oldAnnotations);
  }
}

export class SetAnnotationsCommand implements EditCommand {
  private readonly oldAnnotations: Annotation[];
  constructor(
    private readonly chapterIndex: number,
    private readonly stepIndex: number,
    private readonly newAnnotations: Annotation[],
  ) {
    this.oldAnnotations = stepAt(chapterIndex, stepIndex).annotations.slice();
  }
  execute(): void {
    store().setStepAnnotations(this.chapterIndex, this.stepIndex, this.newAnnotations);
  }
  undo(): void {
    store().setStepAnnotations(this.chapterIndex, this.stepIndex, this.oldAnnotations);
  }
}
