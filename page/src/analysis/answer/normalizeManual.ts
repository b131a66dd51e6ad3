import type { AnswerCut } from "@/model/answerCut";
import type { AnalysisResult, Chapter, Step } from "@/model/manual";
import { JsonRepairError } from "../proxy/retry";
import { answerImageIds } from "./answerImageIds";
import { cutToFieldLimit, MAX_FIELD_CHARS, MAX_LIST_ENTRIES, MAX_STEPS, tooManySteps } from "./answerLimits";

// Turns the model's manual into editor records: every missing or mistyped
// member gets its default, every chapter and step a new id, every step an
// image id the screenshots can use. Texts and lists past their limits are
// cut; the log says where, and so does the record of cuts that goes to the
// editor's notice. The first fault that leaves no usable manual ends it with
// a JsonRepairError.

type Members = Record<string, unknown>;

const isObject = (value: unknown): value is Members => typeof value === "object" && value !== null;

/** Where a text or list sits in the answer, for the record of what was cut. */
interface Place {
  chapter: number | null;
  step: number | null;
  member: string;
}

/** Changes the log names one by one; past them only their number. */
const LINES_NAMED = 20;

function fitted(text: string, where: Place, cuts: AnswerCut[]): string {
  if (text.length <= MAX_FIELD_CHARS) return text;
  const kept = cutToFieldLimit(text);
  cuts.push({ ...where, unit: "characters", given: text.length, kept: kept.length });
  return kept;
}

const textOr = (value: unknown, fallback: string, where: Place, cuts: AnswerCut[]) =>
  typeof value === "string" ? fitted(value, where, cuts) : fallback;

function texts(value: unknown, where: Place, cuts: AnswerCut[]): string[] {
  if (!Array.isArray(value)) return [];
  const strings = value.filter((entry): entry is string => typeof entry === "string");
  if (strings.length > MAX_LIST_ENTRIES) cuts.push({ ...where, unit: "entries", given: strings.length, kept: MAX_LIST_ENTRIES });
  return strings.slice(0, MAX_LIST_ENTRIES).map((entry) => fitted(entry, where, cuts));
}

/** The log's line of a cut, e.g. "step 3 of chapter 1, actions: 930 entries". */
function cutLine({ chapter, step, member, unit, given }: AnswerCut): string {
  const place = chapter === null ? "" : step === null ? `chapter ${chapter}, ` : `step ${step} of chapter ${chapter}, `;
  return `${place}${member}: ${given} ${unit}`;
}

function normalizeStep(raw: Members, numberInChapter: number, chapterNumber: number, cuts: AnswerCut[]): Step {
  const at = (member: string): Place => ({ chapter: chapterNumber, step: numberInChapter, member });
  const step: Step = {
    id: crypto.randomUUID(),
    stepTitle: textOr(raw.stepTitle, `ステップ ${numberInChapter}`, at("stepTitle"), cuts),
    goal: textOr(raw.goal, "", at("goal"), cuts),
    actions: texts(raw.actions, at("actions"), cuts),
    notes: texts(raw.notes, at("notes"), cuts),
    // Settled over the whole manual once every step is read.
    imageId: "",
    imageTime: textOr(raw.imageTime, "00:00", at("imageTime"), cuts),
    isManual: raw.isManual === true,
    candidateImageIds: texts(raw.candidateImageIds, at("candidateImageIds"), cuts),
    annotations: [],
  };
  if (typeof raw.uiElementType === "string") step.uiElementType = fitted(raw.uiElementType, at("uiElementType"), cuts);
  if (typeof raw.targetDescription === "string") {
    step.targetDescription = fitted(raw.targetDescription, at("targetDescription"), cuts);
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

/** One warning for a list of what was changed, the first LINES_NAMED by name. */
function warnListed(heading: string, lines: string[]): void {
  if (lines.length === 0) return;
  const more = lines.length > LINES_NAMED ? `; and ${lines.length - LINES_NAMED} more` : "";
  console.warn(`[analysis] ${heading}: ${lines.slice(0, LINES_NAMED).join("; ")}${more}`);
}

function setImageIds(steps: Step[], given: unknown[]): void {
  const { ids, replaced } = answerImageIds(given);
  steps.forEach((step, index) => (step.imageId = ids[index]));
  warnListed(
    "image ids the screenshots cannot use were replaced",
    replaced.map(({ stepNumber, given: id, used }) => `step ${stepNumber}: ${JSON.stringify(id)?.slice(0, 80)} → ${used}`),
  );
}

/** The answer as the editor's manual, with what was cut to fit the limits. */
export interface NormalizedAnswer {
  manual: AnalysisResult;
  cuts: AnswerCut[];
}

export function normalizeAnswer(value: unknown): NormalizedAnswer {
  if (!isObject(value)) throw new JsonRepairError("解析結果がオブジェクトではありません");
  const { title, chapters } = value;
  if (typeof title !== "string" || title === "") throw new JsonRepairError("解析結果にタイトルがありません");
  if (!Array.isArray(chapters) || chapters.length === 0) throw new JsonRepairError("解析結果にチャプターがありません");
  const totalSteps = stepCount(chapters);
  if (totalSteps > MAX_STEPS) throw tooManySteps(totalSteps);

  const cuts: AnswerCut[] = [];
  const fittedTitle = fitted(title, { chapter: null, step: null, member: "title" }, cuts);
  const givenImageIds: unknown[] = [];
  const normalized = chapters.map((raw: unknown, index): Chapter => {
    const number = index + 1;
    if (!isObject(raw)) throw new JsonRepairError(`チャプター${number}がオブジェクトではありません`);
    const at = (member: string): Place => ({ chapter: number, step: null, member });
    const chapterTitle = textOr(raw.chapterTitle, `チャプター ${number}`, at("chapterTitle"), cuts);
    const chapterGoal = textOr(raw.chapterGoal, "", at("chapterGoal"), cuts);
    const { steps } = raw;
    if (!Array.isArray(steps) || steps.length === 0) {
      throw new JsonRepairError(`チャプター「${chapterTitle}」にステップがありません`);
    }
    const normalizedSteps = steps.map((rawStep: unknown, stepIndex) => {
      if (!isObject(rawStep)) {
        throw new JsonRepairError(`チャプター「${chapterTitle}」のステップ${stepIndex + 1}がオブジェクトではありません`);
      }
      givenImageIds.push(rawStep.imageId);
      return normalizeStep(rawStep, stepIndex + 1, number, cuts);
    });
    return { id: crypto.randomUUID(), chapterTitle, chapterGoal, steps: normalizedSteps };
  });
  setImageIds(normalized.flatMap((chapter) => chapter.steps), givenImageIds);
  const manual = { title: fittedTitle, chapters: normalized };
  warnListed("the answer was cut to its limits", cuts.map(cutLine));
  return { manual, cuts };
}
