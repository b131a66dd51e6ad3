/**
 * One text or list of the AI's answer that was cut to its limit. `chapter`
 * and `step` count from 1 (the step within its chapter); both are null for
 * the manual's title, `step` is null for a chapter's own texts.
 */
export interface AnswerCut {
  chapter: number | null;
  step: number | null;
  /** The answer's member: "actions", "notes", "stepTitle", "title", … */
  member: string;
  unit: "entries" | "characters";
  given: number;
  kept: number;
}
