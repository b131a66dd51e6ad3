import { ResponseTooLargeError } from "@/bridge";
import { answerTooLarge, MAX_ANSWER_BYTES } from "../answer/answerLimits";
import { buildAnalysisPrompt } from "../prompts/buildPrompts";
import { jsonPost, proxyUrl, readJson, sendProxyRequest } from "./proxyRequest";

// The generate requests of the video model: the manual from the uploaded
// video and the prompt, and the review of that manual. The vision request
// shares the path, the safety list and the reading of the answer.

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

interface GenerateReply {
  candidates?: { content?: { parts?: { text?: unknown }[] } }[];
}

/** `text` of the first part of the first candidate's content, or undefined when any level is missing. */
export function answerText(reply: unknown): string | undefined {
  const text = (reply as GenerateReply | null)?.candidates?.[0]?.content?.parts?.[0]?.text;
  return typeof text === "string" ? text : undefined;
}

async function generateFromVideo(
  label: string,
  fileUri: string,
  prompt: string,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
): Promise<string> {
  const body = {
    contents: [{ role: "user", parts: [{ fileData: { mimeType: "video/mp4", fileUri } }, { text: prompt }] }],
    safetySettings: SAFETY_SETTINGS,
    generationConfig: { responseMimeType: "application/json" },
  };
  const reply = await sendProxyRequest(
    { label, timeoutMs: GENERATE_TIMEOUT_MS, signal, maxReplyBytes: MAX_ANSWER_BYTES },
    proxyUrl(apiBaseUrl, GENERATE_PATH),
    jsonPost(sessionId, body, { [MODEL_HEADER]: model }),
    readJson,
  ).catch((error: unknown) => {
    throw error instanceof ResponseTooLargeError ? answerTooLarge() : error;
  });
  const text = answerText(reply);
  if (!text) throw new Error("Gemini API: レスポンスにテキストが含まれていません");
  return text;
}

export function generateManualStructure(
  fileUri: string,
  transcript: string,
  apiBaseUrl: string,
  sessionId: string,
  model: string,
  signal?: AbortSignal,
  outputLanguage?: string,
): Promise<string> {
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
): Promise<string> {
  return generateFromVideo("Gemini API (validation)", fileUri, reviewPrompt, apiBaseUrl, sessionId, model, signal);
}
