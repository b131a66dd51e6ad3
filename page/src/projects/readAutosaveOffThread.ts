import { type AutosaveContent, type AutosavePiece, readAutosaveContent, takePiece } from "./autosaveContent";

/**
 * The autosave text parsed and read in a worker of its own, so the window
 * keeps painting while a large manual comes in; null when the text is no
 * document, and the readers' `ProjectFileError` when they refuse it. Only
 * when no worker starts, or one stops, does the window read it itself.
 */
export function readAutosaveOffThread(text: string): Promise<AutosaveContent | null> {
  const readHere = () => readAutosaveContent(text);
  if (typeof Worker === "undefined") return Promise.resolve().then(readHere);
  let worker: Worker;
  try {
    worker = new Worker(new URL("./autosaveWorker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.warn("[recovery] no worker to read the autosave; reading it on the page:", error);
    return Promise.resolve().then(readHere);
  }
  return new Promise((resolve, reject) => {
    let content: AutosaveContent | null = null;
    worker.onmessage = (event: MessageEvent<AutosavePiece>) => {
      try {
        const taken = takePiece(content, event.data);
        content = taken.content;
        if (!taken.whole) return;
        worker.terminate();
        resolve(content);
      } catch (failure) {
        worker.terminate();
        reject(failure);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      console.warn("[recovery] the autosave worker stopped; reading it on the page:", event.message);
      try {
        resolve(readHere());
      } catch (failure) {
        reject(failure);
      }
    };
    worker.postMessage(text);
  });
}
