import type { OutputLanguage } from "@/model/settings";
import type { ComposedDocument, ComposerInput } from "./composerInput";
import { composeInThread, prepareInThread } from "./composeInThread";
import type { ComposeKind } from "./formats";
import { loadTemplateLogo, type LogoOutcome } from "./logo";
import { runOffThread } from "./workerClient";

export interface ComposeOptions {
  /** The logo already read for this run; read here when absent. */
  logo?: LogoOutcome;
  /** Cancelling ends the composing at once. */
  signal?: AbortSignal;
}

/** Composes in the output worker, with the logo read here, where the host can be reached. */
export async function composeOffThread(kind: ComposeKind, input: ComposerInput, options: ComposeOptions = {}): Promise<ComposedDocument> {
  const outcome = options.logo ?? (await loadTemplateLogo(input.templateSettings, options.signal));
  const logo = outcome.image;
  return runOffThread({ kind: "compose", format: kind, input, logo }, () => composeInThread(kind, input, logo), options.signal);
}

/**
 * Readies the composer in the output worker ahead of its first document: the
 * worker's start, the library and the PDF font of the language are then not waited for when
 * the user asks for a document. A failure is left for that document to
 * report, as its own composing tries again.
 */
export function prepareOffThread(kind: ComposeKind, language?: OutputLanguage): void {
  runOffThread({ kind: "prepare", format: kind, language }, () => prepareInThread(kind, language)).catch(() => {});
}
