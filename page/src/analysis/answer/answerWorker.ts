/// <reference lib="webworker" />
import { manualReplyInWorker } from "./manualOffThread";

// The reply is read here whole, from its bytes to the manual, away from the
// window's thread; the repair, when one is needed, runs in this worker too
// rather than in one more.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = (event: MessageEvent<Uint8Array>) => {
  manualReplyInWorker(event.data).then(
    (reply) => scope.postMessage(reply),
    // A rejection alone would leave the page waiting; thrown, it is the
    // worker's error event, and the page reads the answer itself.
    (error: unknown) =>
      setTimeout(() => {
        throw error;
      }),
  );
};
