/// <reference lib="webworker" />
import { manualReply } from "./manualOffThread";
import { repairOrNull } from "./repairText";

// The answer is read here whole, away from the window's thread; the repair,
// when one is needed, runs in this worker too rather than in one more.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = async (event: MessageEvent<string>) => {
  scope.postMessage(await manualReply(event.data, async (text) => repairOrNull(text)));
};
