/// <reference lib="webworker" />
import { autosavePieces } from "./autosaveContent";

// Parsing an autosave of some hundred thousand steps, or of a title of
// millions of characters, would hold the window's thread for a second or
// more, and a reply of the whole manual at once as long again: the worker
// parses and reads it and hands it over piece by piece.
const scope = self as unknown as DedicatedWorkerGlobalScope;
scope.onmessage = (event: MessageEvent<string>) => {
  for (const piece of autosavePieces(event.data)) scope.postMessage(piece);
};
