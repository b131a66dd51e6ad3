import { abortError } from "../proxy/retry";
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
export function repairOffThread(text: string, signal?: AbortSignal): Promise<string | null> {
  if (signal?.aborted) return Promise.reject(abortError("Operation cancelled"));
  if (typeof Worker === "undefined") return Promise.resolve(repairOrNull(text));
  let worker: Worker;
  try {
    worker = new Worker(new URL("./repairWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.warn("[analysis] no repair worker; repairing on the page:", error);
    return Promise.resolve(repairOrNull(text));
  }
  return new Promise((resolve, reject) => {
    const end = () => {
      worker.terminate();
      signal?.removeEventListener("abort", cancel);
    };
    const cancel = () => {
      end();
      reject(abortError("Operation cancelled"));
    };
    worker.onmessage = (event: MessageEvent<RepairReply>) => {
      end();
      resolve(event.data.repaired);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      end();
      console.warn("[analysis] the repair worker stopped; repairing on the page:", event.message);
      resolve(repairOrNull(text));
    };
    signal?.addEventListener("abort", cancel, { once: true });
    worker.postMessage(text);
  });
}
