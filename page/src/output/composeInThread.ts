import type { ComposedDocument, ComposerInput } from "./composerInput";
import { type ComposeKind, type Composer, DOCUMENT_KINDS } from "./formats";
import type { PngLogo } from "./logoScale";

// A failed load is forgotten, so that the next export tries again.
const loaded = new Map<ComposeKind, Composer>();

/** Composes on the calling thread; the logo is read beforehand, where the host can be reached. */
export async function composeInThread(kind: ComposeKind, input: ComposerInput, logo?: PngLogo): Promise<ComposedDocument> {
  let composer = loaded.get(kind);
  if (!composer) {
    composer = await DOCUMENT_KINDS[kind].load();
    loaded.set(kind, composer);
  }
  return { ...(await composer(input, logo)), mimeType: DOCUMENT_KINDS[kind].mimeType };
}
