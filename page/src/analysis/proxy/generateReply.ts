import { parseReplyJson } from "./replyJson";

// The model's text inside a generate request's reply. Read apart from the
// request itself, so a worker can take a reply of megabytes from its bytes
// to its text without the window's thread.

interface GenerateReply {
  candidates?: { content?: { parts?: { text?: unknown }[] } }[];
}

/** A reply that holds no text of the model's: not worth another attempt. */
export class NoAnswerTextError extends Error {
  override name = "NoAnswerTextError";

  constructor() {
    super("Gemini API: レスポンスにテキストが含まれていません");
  }
}

/** `text` of the first part of the first candidate's content, or undefined when any level is missing. */
export function answerText(reply: unknown): string | undefined {
  const text = (reply as GenerateReply | null)?.candidates?.[0]?.content?.parts?.[0]?.text;
  return typeof text === "string" ? text : undefined;
}

/**
 * The model's text of a reply body, as UTF-8 bytes. A body that is no JSON
 * throws parseReplyJson's JsonRepairError; a reply without the text, a
 * NoAnswerTextError.
 */
export function answerOfReply(body: Uint8Array): string {
  const text = answerText(parseReplyJson(new TextDecoder().decode(body)));
  if (!text) throw new NoAnswerTextError();
  return text;
}
