import { ResponseTooLargeError } from "@/bridge";
import { answerTooLarge, MAX_ANSWER_BYTES } from "../answer/answerLimits";
import { buildAnalysisPrompt } from "../prompts/buildPrompts";
import { jsonPost, proxyUrl, readBytes, sendProxyRequest } from "./proxyRequest";

// The generate requests of the video model: the manual from the uploaded
// video and the prompt, and the review of that manual. The vision request
// shares the path and the safety list. Their replies come back as bytes: a
// reply may be megabytes, and its decoding and parsing belong to the
// answer's worker (generateReply.ts), not to the window's thread.

export const GENERATE_PATH = "/api/ai/gemini/generate";
export const VIDEO_MODEL = "gemini-3.1-pro-preview";
export const MODEL_HEADER = "X-Gemini-Model";

export const SAFETY_SETTINGS = [
  { category: "HARM_CATEGORY_HARASSMENT", threshold: "BLOCK_NONE" },
  { category: "HARM_CATEGORY_HATE_SPEECH", threshold: "BLOCK_NONE" },
  { category: "HARM_CATEGORY_SEXUALLY_EXPLICIT", threshold: "BLOCK_NONE" },
  { category: "HARM_CATEGORY_DANGEROUS_CONTENT", threshold: "BLOCK_NONE" },
] as const;

// A model writing a manual for twenty minutes of video may think for minutes.
export const GENERATE_TIMEOUT_MS = 10 * 60_000;

async function generateFromVideo(
  label: string,
  fileUri: string,
  prompt: string,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
): Promise<Uint8Array> {
  const body = {
    contents: [{ role: "user", parts: [{ fileData: { mimeType: "video/mp4", fileUri } }, { text: prompt }] }],
    safetySettings: SAFETY_SETTINGS,
    generationConfig: { responseMimeType: "application/json" },
  };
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
  return generateFromVideo("Gemini API", fileUri, prompt, apiBaseUrl, sessionId, model, signal);
}

export function generateReview(
  fileUri: string,
  reviewPrompt: string,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
): Promise<Uint8Array> {
  return generateFromVideo("Gemini API (validation)", fileUri, reviewPrompt, apiBaseUrl, sessionId, model, signal);
}
