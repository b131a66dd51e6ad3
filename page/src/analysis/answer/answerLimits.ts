import { JsonRepairError } from "../proxy/retry";

// Bounds that no honest answer comes near: a manual of twenty minutes of
// video has a few dozen steps of a few lines each. Past them the answer is
// refused whole, before it can hold the page's thread or its memory, and
// before it turns into thousands of screenshots (ten per step).

/** The generate reply's body, answer and wrapping together. */
export const MAX_ANSWER_BYTES = 8 * 1024 * 1024;
export const MAX_STEPS = 500;
/** Any one text of the manual: the title, a chapter's or step's text, one action or note. */
export const MAX_FIELD_CHARS = 10_000;

export function answerTooLarge(): JsonRepairError {
  return new JsonRepairError(`the answer is longer than ${MAX_ANSWER_BYTES} bytes`, {
    key: "analysis.errors.answerTooLarge",
    values: { megabytes: MAX_ANSWER_BYTES / (1024 * 1024) },
  });
}

export function tooManySteps(count: number): JsonRepairError {
  return new JsonRepairError(`the answer has ${count} steps, more than ${MAX_STEPS}`, {
    key: "analysis.errors.tooManySteps",
    values: { count, limit: MAX_STEPS },
  });
}

/** `where` names the text for the log, e.g. "step 3 of chapter 1, notes". */
export function fieldTooLong(where: string, length: number): JsonRepairError {
  return new JsonRepairError(`${where} has ${length} characters, more than ${MAX_FIELD_CHARS}`, {
    key: "analysis.errors.fieldTooLong",
    values: { limit: MAX_FIELD_CHARS },
  });
}
