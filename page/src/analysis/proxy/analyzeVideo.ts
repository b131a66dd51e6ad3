import type { AnswerCut } from "@/model/answerCut";
import type { AnalysisResult } from "@/model/manual";
import { MAX_ANSWER_BYTES } from "../answer/answerLimits";
import { manualOffThread } from "../answer/manualOffThread";
import { generateManualStructure, generateReview, VIDEO_MODEL } from "./generate";
import { reviewBodyOffThread } from "./reviewBody";
import { isSignInRefused } from "../signInRefusal";
import { abortError, ApiError, isAbortError, withRetry } from "./retry";
import { ANALYSIS_CANCELLED, uploadVideoFile, waitForFileActive } from "./videoUpload";

// The light video to the video model and the manual back: one attempt
// uploads the video (the host sends it from the disk), waits until it is
// usable and has the model write the manual; a retry uploads it anew.

async function uploadUntilActive(
  videoPath: string,
  apiBaseUrl: string,
  sessionId: string,
  signal?: AbortSignal,
): Promise<string> {
  const uploaded = await uploadVideoFile(videoPath, apiBaseUrl, sessionId, signal);
  const active = await waitForFileActive(uploaded, apiBaseUrl, sessionId, signal);
  return active.uri;
}

export async function analyzeVideo(
  videoPath: string,
  transcript: string,
  apiBaseUrl: string,
  sessionId: string,
  signal?: AbortSignal,
  outputLanguage?: string,
): Promise<{ result: AnalysisResult; cuts: AnswerCut[]; fileUri: string }> {
  if (signal?.aborted) throw abortError(ANALYSIS_CANCELLED);
  return withRetry(
    async () => {
      const fileUri = await uploadUntilActive(videoPath, apiBaseUrl, sessionId, signal);
      const reply = await generateManualStructure(fileUri, transcript, apiBaseUrl, sessionId, VIDEO_MODEL, signal, outputLanguage);
      const { manual, cuts } = await manualOffThread(reply, signal);
      return { result: manual, cuts, fileUri };
    },
    { signal },
  );
}

// The model no longer has the file: the review can go on with a new upload.
function isFileGone(error: unknown): boolean {
  if (error instanceof ApiError && error.statusCode === 404) return true;
  return error instanceof Error && error.message.includes("404");
}

/**
 * The review pass: the model checks the manual against the video, and its
 * answer, with what of it was cut to the limits, replaces the manual. Any
 * failure but a cancellation or a refused sign-in leaves the manual as it
 * was, with no cuts.
 */
export async function validateStructure(
  fileUri: string,
  manual: AnalysisResult,
  apiBaseUrl: string,
  sessionId: string,
  videoPath: string,
  signal?: AbortSignal,
  outputLanguage?: string,
): Promise<{ manual: AnalysisResult; cuts: AnswerCut[] }> {
  const unchanged = { manual, cuts: [] };
  const body = await reviewBodyOffThread({ manual, fileUri, outputLanguage }, signal);
  // The review answers with the whole manual again, which cannot come back
  // within the answer's cap when the manual alone is past it.
  if (body.promptBytes > MAX_ANSWER_BYTES) {
    console.warn("Validation pass skipped: the manual is too long to come back in one answer:", body.promptBytes);
    return unchanged;
  }
  const review = async (bytes: Uint8Array) =>
    manualOffThread(await generateReview(bytes, apiBaseUrl, sessionId, VIDEO_MODEL, signal), signal);
  try {
    try {
      return await review(body.bytes);
    } catch (error) {
      if (!isFileGone(error)) throw error;
      const uri = await uploadUntilActive(videoPath, apiBaseUrl, sessionId, signal);
      return await review((await reviewBodyOffThread({ manual, fileUri: uri, outputLanguage }, signal)).bytes);
    }
  } catch (error) {
    if (isAbortError(error) || isSignInRefused(error)) throw error;
    console.warn("Validation pass failed, using original result:", error);
    return unchanged;
  }
}
