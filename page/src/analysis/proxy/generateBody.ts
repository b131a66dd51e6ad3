// The body of a generate request of the video model, apart from the HTTP
// client, so a worker can write a body of megabytes.

export const SAFETY_SETTINGS = [
  { category: "HARM_CATEGORY_HARASSMENT", threshold: "BLOCK_NONE" },
  { category: "HARM_CATEGORY_HATE_SPEECH", threshold: "BLOCK_NONE" },
  { category: "HARM_CATEGORY_SEXUALLY_EXPLICIT", threshold: "BLOCK_NONE" },
  { category: "HARM_CATEGORY_DANGEROUS_CONTENT", threshold: "BLOCK_NONE" },
] as const;

/** The uploaded video and the prompt, as the model reads them. */
export function generateBody(fileUri: string, prompt: string) {
  return {
    contents: [{ role: "user", parts: [{ fileData: { mimeType: "video/mp4", fileUri } }, { text: prompt }] }],
    safetySettings: SAFETY_SETTINGS,
    generationConfig: { responseMimeType: "application/json" },
  };
}
