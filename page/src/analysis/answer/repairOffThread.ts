import { offThread } from "./offThread";
import { repairOrNull } from "./repairText";

/** The repair worker's one reply: jsonrepair's text, or null when it cannot repair. */
export interface RepairReply {
  repaired: string | null;
}

/**
 * jsonrepair's text, or null when it cannot repair, worked out in a worker of
 * its own so the window keeps painting. Only when no worker starts does the
 * window repair itself; the callers keep the text short enough for that. A
 * cancel ends the worker at once.
 */
export async function repairOffThread(text: string, signal?: AbortSignal): Promise<string | null> {
  const reply = await offThread<string, RepairReply>(
    () => new Worker(new URL("./repairWorker.ts", import.meta.url), { type: "module" }),
    text,
    (input) => ({ repaired: repairOrNull(input) }),
    signal,
  );
  return reply.repaired;
}
