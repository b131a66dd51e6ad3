import type { AnalysisResult } from "@/model/manual";
import { type AnswerFault, JsonRepairError } from "../proxy/retry";
import { normalizeManualStructure } from "./normalizeManual";
import { offThread } from "./offThread";
import { parseAiJson, type Repair } from "./parseAiJson";

/** The answer worker's one reply: the manual, or why the answer gives none. */
export type ManualReply = { manual: AnalysisResult } | { refused: { message: string; fault?: AnswerFault } };

/** The answer text as the editor's manual, or the refusal the parse or the normalising gave. */
export async function manualReply(text: string, repair?: Repair, signal?: AbortSignal): Promise<ManualReply> {
  try {
    return { manual: normalizeManualStructure(await parseAiJson(text, signal, repair)) };
  } catch (error) {
    if (!(error instanceof JsonRepairError)) throw error;
    return { refused: { message: error.message, fault: error.fault } };
  }
}

/**
 * The answer text as the editor's manual, read in a worker: parsing an
 * answer of megabytes, cleaning one that does not parse, and normalising
 * its steps would each hold the window's thread for a long moment. A
 * refusal comes back as the JsonRepairError it was.
 */
export async function manualOffThread(text: string, signal?: AbortSignal): Promise<AnalysisResult> {
  const reply = await offThread<string, ManualReply>(
    () => new Worker(new URL("./answerWorker.ts", import.meta.url), { type: "module" }),
    text,
    (input) => manualReply(input, undefined, signal),
    signal,
  );
  if ("refused" in reply) throw new JsonRepairError(reply.refused.message, reply.refused.fault);
  return reply.manual;
}
