import type { OutputLanguage } from "@/model/settings";
import type { ComposedDocument, ComposerInput } from "./composerInput";
import { type DocumentFormat, isDocumentFormat } from "./formats";
import { composeOffThread, type ComposeOptions, prepareOffThread } from "./offThread";

/** The finished document of the format, or undefined for a format no composer knows. */
export async function generateDocument(
  format: string,
  input: ComposerInput,
  options?: ComposeOptions,
): Promise<ComposedDocument | undefined> {
  if (!isDocumentFormat(format)) return undefined;
  return composeOffThread(format, input, options);
}

/** Readies the format's composer ahead of its first document, while the user still chooses. */
export function prepareDocument(format: DocumentFormat, language?: OutputLanguage): void {
  prepareOffThread(format, language);
}
