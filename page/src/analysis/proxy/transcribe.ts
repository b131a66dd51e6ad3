import { MediaFile, MediaForm } from "@/bridge";
import { proxyUrl, SESSION_HEADER, sendProxyRequest } from "./proxyRequest";
import { abortError, withRetry } from "./retry";

/** The codes that may go to the speech-to-text model as a language hint. */
export const TRANSCRIPT_LANGUAGES: ReadonlySet<string> = new Set(["ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"]);

export const TRANSCRIPTION_MODEL = "gpt-4o-mini-transcribe";

// Counted once the audio is in, however long a slow line took to send it:
// twenty minutes of speech take the model well under this.
const TRANSCRIBE_TIMEOUT_MS = 5 * 60_000;

/**
 * The trimmed recording's speech as plain text, trimmed. `audioLanguage` is
 * the user's preference ("auto" or a code); only one of the nine codes is
 * sent. Retried for a transport failure and the statuses worth it.
 */
export async function fetchTranscript(
  audioPath: string,
  apiBaseUrl: string,
  sessionId: string,
  audioLanguage: string | undefined,
  signal?: AbortSignal,
): Promise<string> {
  if (signal?.aborted) throw abortError("Transcription cancelled");
  return withRetry(
    async () => {
      // The host reads the audio from the disk as the form goes out.
      const form = new MediaForm();
      form.append("file", new MediaFile(audioPath, "audio.mp3", "audio/mpeg"));
      form.append("model", TRANSCRIPTION_MODEL);
      form.append("response_format", "text");
      if (audioLanguage && TRANSCRIPT_LANGUAGES.has(audioLanguage)) form.append("language", audioLanguage);
      const text = await sendProxyRequest(
        { label: "Whisper API", timeoutMs: TRANSCRIBE_TIMEOUT_MS, signal },
        proxyUrl(apiBaseUrl, "/api/ai/transcribe"),
        { method: "POST", headers: { [SESSION_HEADER]: sessionId }, body: form },
        (response) => response.text(),
      );
      return text.trim();
    },
    { signal },
  );
}
