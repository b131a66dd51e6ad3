import { ResponseTooLargeError } from "@/bridge";
import { answerTooLarge, MAX_ANSWER_BYTES } from "../answer/answerLimits";
import { buildAnalysisPrompt } from "../prompts/buildPrompts";
import { generateBody } from "./generateBody";
import { jsonPost, proxyUrl, readBytes, sendProxyRequest } from "./proxyRequest";

// The generate requests of the video model: the manual from the uploaded
// video and the prompt, and the review of that manual. The vision request
// shares the path and the safety list. Their replies come back as bytes: a
// reply may be megabytes, and its decoding and parsing belong to the
// answer's worker (generateReply.ts), not to the window's thread.

export const GENERATE_PATH = "/api/ai/gemini/generate";
export const VIDEO_MODEL = "gemini-3.1-pro-preview";
export const MODEL_HEADER = "X-Gemini-Model";

export { SAFETY_SETTINGS } from "./generateBody";

// A model writing a manual for twenty minutes of video may think for minutes.
export const GENERATE_TIMEOUT_MS = 10 * 60_000;

async function generate(
  label: string,
  body: object | Uint8Array,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
): Promise<Uint8Array> {
  return sendProxyRequest(
    { label, timeoutMs: GENERATE_TIMEOUT_MS, signal, maxReplyBytes: MAX_ANSWER_BYTES },
    proxyUrl(apiBaseUrl, GENERATE_PATH),
    jsonPost(sessionId, body, { [MODEL_HEADER]: model }),
    readBytes,
  ).catch((error: unknown) => {
    throw error instanceof ResponseTooLargeError ? answerTooLarge() : error;
  });
}

export function generateManualStructure(
  fileUri: string,
  transcript: string,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
  outputLanguage?: string,
): Promise<Uint8Array> {
  const prompt = buildAnalysisPrompt(transcript, outputLanguage);
  return generate("Gemini API", generateBody(fileUri, prompt), apiBaseUrl, sessionId, model, signal);
}

/** The review with its body as reviewBody wrote it. */
export function generateReview(
  body: Uint8Array,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
): Promise<Uint8Array> {
  return generate("Gemini API (validation)", body, apiBaseUrl, sessionId, model, signal);
}
