import type { Chapter, Step } from "@/editor/manualModel";
import type { AnalysisResult } from "../analysisTypes";
import { JsonRepairError } from "../proxy/retry";

// Turns the model's manual into editor records: every missing or mistyped
// member gets its default, every chapter and step a new id. The first fault
// that leaves no usable manual ends it with a JsonRepairError.

type Members = Record<string, unknown>;

const isObject = (value: unknown): value is Members => typeof value === "object" && value !== null;
const textOr = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === "string") : [];

function normalizeStep(raw: Members, numberInChapter: number, numberInManual: number): Step {
  const step: Step = {
    id: crypto.randomUUID(),
    stepTitle: textOr(raw.stepTitle, `ステップ ${numberInChapter}`),
    goal: textOr(raw.goal, ""),
    actions: texts(raw.actions),
    notes: texts(raw.notes),
    imageId: textOr(raw.imageId, `img_${String(numberInManual).padStart(4, "0")}`),
    imageTime: textOr(raw.imageTime, "00:00"),
    isManual: raw.isManual === true,
    candidateImageIds: texts(raw.candidateImageIds),
    annotations: [],
  };
  if (typeof raw.uiElementType === "string") step.uiElementType = raw.uiElementType;
  if (typeof raw.targetDescription === "string") step.targetDescription = raw.targetDescription;
  return step;
}

export function normalizeManualStructure(value: unknown): AnalysisResult {
  if (!isObject(value)) throw new JsonRepairError("解析結果がオブジェクトではありません");
  const { title, chapters } = value;
  if (typeof title !== "string" || title === "") throw new JsonRepairError("解析結果にタイトルがありません");
  if (!Array.isArray(chapters) || chapters.length === 0) throw new JsonRepairError("解析結果にチャプターがありません");

  let stepsSoFar = 0;
  const normalized = chapters.map((raw: unknown, index): Chapter => {
    const number = index + 1;
    if (!isObject(raw)) throw new JsonRepairError(`チャプター${number}がオブジェクトではありません`);
    const chapterTitle = textOr(raw.chapterTitle, `チャプター ${number}`);
    const chapterGoal = textOr(raw.chapterGoal, "");
    const { steps } = raw;
    if (!Array.isArray(steps) || steps.length === 0) {
      throw new JsonRepairError(`チャプター「${chapterTitle}」にステップがありません`);
    }
    const normalizedSteps = steps.map((rawStep: unknown, stepIndex) => {
      if (!isObject(rawStep)) {
        throw new JsonRepairError(`チャプター「${chapterTitle}」のステップ${stepIndex + 1}がオブジェクトではありません`);
      }
      stepsSoFar += 1;
      return normalizeStep(rawStep, stepIndex + 1, stepsSoFar);
    });
    return { id: crypto.randomUUID(), chapterTitle, chapterGoal, steps: normalizedSteps };
  });
  return { title, chapters: normalized };
}
