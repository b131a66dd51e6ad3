/// <reference lib="webworker" />
import { reviewBody, type ReviewBodyInput } from "./reviewBody";

// The body's bytes are handed over, not copied: nothing here needs them again.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = (event: MessageEvent<ReviewBodyInput>) => {
  const body = reviewBody(event.data);
  scope.postMessage(body, [body.bytes.buffer]);
};
