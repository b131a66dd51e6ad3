import type { Chapter, Step } from "@/model/manual";
import type { AnalysisResult } from "@/model/manual";
import { JsonRepairError } from "../proxy/retry";
import { fieldTooLong, MAX_FIELD_CHARS, MAX_STEPS, tooManySteps } from "./answerLimits";

// Turns the model's manual into editor records: every missing or mistyped
// member gets its default, every chapter and step a new id. The first fault
// that leaves no usable manual ends it with a JsonRepairError.

type Members = Record<string, unknown>;

const isObject = (value: unknown): value is Members => typeof value === "object" && value !== null;

function bounded(text: string, where: string): string {
  if (text.length > MAX_FIELD_CHARS) throw fieldTooLong(where, text.length);
  return text;
}

const textOr = (value: unknown, fallback: string, where: string) =>
  typeof value === "string" ? bounded(value, where) : fallback;
const texts = (value: unknown, where: string): string[] =>
  Array.isArray(value)
    ? value.filter((entry): entry is string => typeof entry === "string").map((entry) => bounded(entry, where))
    : [];

function normalizeStep(raw: Members, numberInChapter: number, numberInManual: number, chapterNumber: number): Step {
  const at = (member: string) => `step ${numberInChapter} of chapter ${chapterNumber}, ${member}`;
  const step: Step = {
    id: crypto.randomUUID(),
    stepTitle: textOr(raw.stepTitle, `ステップ ${numberInChapter}`, at("stepTitle")),
    goal: textOr(raw.goal, "", at("goal")),
    actions: texts(raw.actions, at("actions")),
    notes: texts(raw.notes, at("notes")),
    imageId: textOr(raw.imageId, `img_${String(numberInManual).padStart(4, "0")}`, at("imageId")),
    imageTime: textOr(raw.imageTime, "00:00", at("imageTime")),
    isManual: raw.isManual === true,
    candidateImageIds: texts(raw.candidateImageIds, at("candidateImageIds")),
    annotations: [],
  };
  if (typeof raw.uiElementType === "string") step.uiElementType = bounded(raw.uiElementType, at("uiElementType"));
  if (typeof raw.targetDescription === "string") {
    step.targetDescription = bounded(raw.targetDescription, at("targetDescription"));
  }
  return step;
}

// Counted before anything is built, so a flood of steps costs no records.
function stepCount(chapters: unknown[]): number {
  return chapters.reduce<number>(
    (sum, chapter) => sum + (isObject(chapter) && Array.isArray(chapter.steps) ? chapter.steps.length : 0),
    0,
  );
}

export function normalizeManualStructure(value: unknown): AnalysisResult {
  if (!isObject(value)) throw new JsonRepairError("解析結果がオブジェクトではありません");
  const { title, chapters } = value;
  if (typeof title !== "string" || title === "") throw new JsonRepairError("解析結果にタイトルがありません");
  if (!Array.isArray(chapters) || chapters.length === 0) throw new JsonRepairError("解析結果にチャプターがありません");
  bounded(title, "title");
  const totalSteps = stepCount(chapters);
  if (totalSteps > MAX_STEPS) throw tooManySteps(totalSteps);

  let stepsSoFar = 0;
  const normalized = chapters.map((raw: unknown, index): Chapter => {
    const number = index + 1;
    if (!isObject(raw)) throw new JsonRepairError(`チャプター${number}がオブジェクトではありません`);
    const chapterTitle = textOr(raw.chapterTitle, `チャプター ${number}`, `chapter ${number}, chapterTitle`);
    const chapterGoal = textOr(raw.chapterGoal, "", `chapter ${number}, chapterGoal`);
    const { steps } = raw;
    if (!Array.isArray(steps) || steps.length === 0) {
      throw new JsonRepairError(`チャプター「${chapterTitle}」にステップがありません`);
    }
    const normalizedSteps = steps.map((rawStep: unknown, stepIndex) => {
      if (!isObject(rawStep)) {
        throw new JsonRepairError(`チャプター「${chapterTitle}」のステップ${stepIndex + 1}がオブジェクトではありません`);
      }
      stepsSoFar += 1;
      return normalizeStep(rawStep, stepIndex + 1, stepsSoFar, number);
    });
    return { id: crypto.randomUUID(), chapterTitle, chapterGoal, steps: normalizedSteps };
  });
  return { title, chapters: normalized };
}
