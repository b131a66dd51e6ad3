import { answerOfReply, NoAnswerTextError } from "../proxy/generateReply";
import { type AnswerFault, JsonRepairError } from "../proxy/retry";
import { MAX_ANSWER_BYTES } from "./answerLimits";
import { normalizeAnswer, type NormalizedAnswer } from "./normalizeManual";
import { offThread } from "./offThread";
import { parseAiJson, type Repair } from "./parseAiJson";
import { repairOrNull } from "./repairText";

/**
 * The answer worker's one reply: the manual, the refusal of an answer that
 * gives none (a JsonRepairError on the page), or word of a reply that holds
 * no answer at all (a NoAnswerTextError).
 */
export type ManualReply = NormalizedAnswer | { refused: { message: string; fault?: AnswerFault } } | { noText: true };

/** A generate reply's body as the editor's manual, or why it gives none. */
export async function manualReply(body: Uint8Array, repair?: Repair, signal?: AbortSignal, repairLimit?: number): Promise<ManualReply> {
  try {
    const text = answerOfReply(body);
    return normalizeAnswer(await parseAiJson(text, signal, repair, repairLimit));
  } catch (error) {
    if (error instanceof JsonRepairError) return { refused: { message: error.message, fault: error.fault } };
    if (error instanceof NoAnswerTextError) return { noText: true };
    throw error;
  }
}

/**
 * The answer worker's reading. Its repair holds no window, so every answer
 * within the reply's cap gets it, however long.
 */
export function manualReplyInWorker(body: Uint8Array): Promise<ManualReply> {
  return manualReply(body, async (text) => repairOrNull(text), undefined, MAX_ANSWER_BYTES);
}

/**
 * A generate reply's body as the editor's manual, with what was cut to fit
 * the limits, read in a worker: decoding and parsing a reply of megabytes,
 * cleaning an answer that does not parse, and normalising its steps would
 * each hold the window's thread for a long moment. The bytes are copied across, not handed over, so the page still
 * has them to read itself should the worker stop. A refusal comes back as
 * the JsonRepairError it was.
 */
export async function manualOffThread(body: Uint8Array, signal?: AbortSignal): Promise<NormalizedAnswer> {
  const reply = await offThread<Uint8Array, ManualReply>(
    () => new Worker(new URL("./answerWorker.ts", import.meta.url), { type: "module" }),
    body,
    (input) => manualReply(input, undefined, signal),
    signal,
  );
  if ("refused" in reply) throw new JsonRepairError(reply.refused.message, reply.refused.fault);
  if ("noText" in reply) throw new NoAnswerTextError();
  return reply;
}
