/// <reference lib="webworker" />
import type { RepairReply } from "./repairOffThread";
import { repairOrNull } from "./repairText";

// The repair walks the text character by character: on a long answer it
// would hold the window's thread for seconds, and its garbage would stay in
// the window's heap. The worker ends after one answer, taking that with it.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = (event: MessageEvent<string>) => {
  const reply: RepairReply = { repaired: repairOrNull(event.data) };
  scope.postMessage(reply);
};
