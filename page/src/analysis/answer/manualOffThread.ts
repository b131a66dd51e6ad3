import type { AnalysisResult } from "@/model/manual";
import { answerOfReply, NoAnswerTextError } from "../proxy/generateReply";
import { type AnswerFault, JsonRepairError } from "../proxy/retry";
import { normalizeManualStructure } from "./normalizeManual";
import { offThread } from "./offThread";
import { parseAiJson, type Repair } from "./parseAiJson";

/**
 * The answer worker's one reply: the manual, the refusal of an answer that
 * gives none (a JsonRepairError on the page), or word of a reply that holds
 * no answer at all (a NoAnswerTextError).
 */
export type ManualReply = { manual: AnalysisResult } | { refused: { message: string; fault?: AnswerFault } } | { noText: true };

/** A generate reply's body as the editor's manual, or why it gives none. */
export async function manualReply(body: Uint8Array, repair?: Repair, signal?: AbortSignal): Promise<ManualReply> {
  try {
    const text = answerOfReply(body);
    return { manual: normalizeManualStructure(await parseAiJson(text, signal, repair)) };
  } catch (error) {
    if (error instanceof JsonRepairError) return { refused: { message: error.message, fault: error.fault } };
    if (error instanceof NoAnswerTextError) return { noText: true };
    throw error;
  }
}

/**
 * A generate reply's body as the editor's manual, read in a worker: decoding
 * and parsing a reply of megabytes, cleaning an answer that does not parse,
 * and normalising its steps would each hold the window's thread for a long
 * moment. The bytes are copied across, not handed over, so the page still
 * has them to read itself should the worker stop. A refusal comes back as
 * the JsonRepairError it was.
 */
export async function manualOffThread(body: Uint8Array, signal?: AbortSignal): Promise<AnalysisResult> {
  const reply = await offThread<Uint8Array, ManualReply>(
    () => new Worker(new URL("./answerWorker.ts", import.meta.url), { type: "module" }),
    body,
    (input) => manualReply(input, undefined, signal),
    signal,
  );
  if ("refused" in reply) throw new JsonRepairError(reply.refused.message, reply.refused.fault);
  if ("noText" in reply) throw new NoAnswerTextError();
  return reply.manual;
}
