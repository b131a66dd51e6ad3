/// <reference lib="webworker" />
import { errorText } from "@/app/errorText";
import { composeInThread } from "./composeInThread";
import type { ComposeRequest, ComposeReply } from "./offThread";

// Composes documents away from the window's script thread, which the
// libraries would otherwise hold for seconds on a long manual.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = async (event: MessageEvent<ComposeRequest>) => {
  const { id, kind, input, logo } = event.data;
  try {
    const document = await composeInThread(kind, input, logo);
    scope.postMessage({ id, ok: true, document } satisfies ComposeReply, [document.bytes.buffer]);
  } catch (error) {
    scope.postMessage({ id, ok: false, message: errorText(error) } satisfies ComposeReply);
  }
};
