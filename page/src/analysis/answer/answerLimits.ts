import { JsonRepairError } from "../proxy/retry";

// Bounds that no honest answer comes near: a manual of twenty minutes of
// video has a few dozen steps of a few lines each. An answer past the byte
// or the step bound is refused whole, before it can hold the page's thread
// or its memory, and before it turns into thousands of screenshots (ten per
// step). A text or a list past its bound is cut and the run goes on: the
// rest of a paid answer is still a manual.

/** The generate reply's body, answer and wrapping together. */
export const MAX_ANSWER_BYTES = 8 * 1024 * 1024;
export const MAX_STEPS = 500;
/** Any one text of the manual: the title, a chapter's or step's text, one action or note. */
export const MAX_FIELD_CHARS = 10_000;
/** The actions, the notes and the candidate image ids of one step, each. */
export const MAX_LIST_ENTRIES = 50;
/**
 * The longest answer that is repaired when it does not parse: jsonrepair
 * takes a few hundred milliseconds for this much on an idle machine, and
 * several times the text's size in memory. An honest answer that the
 * model's output limit cut short is at most about half of it.
 */
export const MAX_REPAIR_CHARS = 512 * 1024;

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

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** The text cut to MAX_FIELD_CHARS code units, one fewer where the cut would split a surrogate pair. */
export function cutToFieldLimit(text: string): string {
  if (text.length <= MAX_FIELD_CHARS) return text;
  const end = isHighSurrogate(text.charCodeAt(MAX_FIELD_CHARS - 1)) ? MAX_FIELD_CHARS - 1 : MAX_FIELD_CHARS;
  return text.slice(0, end);
}
