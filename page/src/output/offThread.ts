import type { ComposedDocument, ComposerInput } from "./composerInput";
import { composeInThread } from "./composeInThread";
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
