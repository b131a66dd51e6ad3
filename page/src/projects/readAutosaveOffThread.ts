import { inWorker } from "@/workers/workerJob";
import { type AutosaveContent, type AutosavePiece, readAutosaveContent, takePiece } from "./autosaveContent";

/**
 * The autosave text parsed and read in a worker of its own, so the window
 * keeps painting while a large manual comes in; null when the text is no
 * document, and the readers' `ProjectFileError` when they refuse it. Only
 * when no worker starts, or one stops, does the window read it itself.
 */
export function readAutosaveOffThread(text: string): Promise<AutosaveContent | null> {
  return inWorker<string, AutosaveContent | null, AutosavePiece>({
    start: () => new Worker(new URL("./autosaveWorker.ts", import.meta.url), { type: "module" }),
    input: text,
    here: readAutosaveContent,
    label: "recovery",
    pieces: { first: null, add: takePiece },
  });
}
