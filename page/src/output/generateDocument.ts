import type { ComposedDocument, ComposerInput } from "./composerInput";
import { isDocumentFormat } from "./formats";
import { composeOffThread, type ComposeOptions } from "./offThread";

/** The finished document of the format, or undefined for a format no composer knows. */
export async function generateDocument(
  format: string,
  input: ComposerInput,
  options?: ComposeOptions,
): Promise<ComposedDocument | undefined> {
  if (!isDocumentFormat(format)) return undefined;
  return composeOffThread(format, input, options);
}
