import type { AnalysisResult } from "@/model/manual";
import { offThread } from "../answer/offThread";
import { buildReviewPrompt } from "../prompts/buildPrompts";
import { generateBody } from "./generateBody";

/** The review request's body as UTF-8 JSON, with the size of the prompt inside it. */
export interface ReviewBody {
  bytes: Uint8Array;
  /** The prompt's UTF-8 bytes, the unit the answer's cap counts in. */
  promptBytes: number;
}

export interface ReviewBodyInput {
  manual: AnalysisResult;
  fileUri: string;
  outputLanguage?: string;
}

/** The review prompt around the manual, in the generate request's body, encoded. */
export function reviewBody({ manual, fileUri, outputLanguage }: ReviewBodyInput): ReviewBody {
  const prompt = buildReviewPrompt(manual, outputLanguage);
  const encoder = new TextEncoder();
  return { bytes: encoder.encode(JSON.stringify(generateBody(fileUri, prompt))), promptBytes: encoder.encode(prompt).length };
}

/**
 * The same, written in a worker: the manual of a long answer comes back in
 * the prompt as indented JSON, and writing, escaping and encoding megabytes
 * of it would hold the window's thread. A cancel ends the worker at once.
 */
export function reviewBodyOffThread(input: ReviewBodyInput, signal?: AbortSignal): Promise<ReviewBody> {
  return offThread<ReviewBodyInput, ReviewBody>(
    () => new Worker(new URL("./reviewBodyWorker.ts", import.meta.url), { type: "module" }),
    input,
    reviewBody,
    signal,
  );
}
