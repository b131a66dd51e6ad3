import type { OutputLanguage } from "@/model/settings";
import type { ComposedDocument, ComposerInput } from "./composerInput";
import { type ComposeKind, type Composer, DOCUMENT_KINDS, type DocumentKind } from "./formats";
import type { PngLogo } from "./logoScale";

// A failed load is forgotten, so that the next export tries again.
const loaded = new Map<ComposeKind, Composer>();

async function composerOf(kind: ComposeKind): Promise<Composer> {
  let composer = loaded.get(kind);
  if (!composer) {
    composer = await DOCUMENT_KINDS[kind].load();
    loaded.set(kind, composer);
  }
  return composer;
}

/** Composes on the calling thread; the logo is read beforehand, where the host can be reached. */
export async function composeInThread(kind: ComposeKind, input: ComposerInput, logo?: PngLogo): Promise<ComposedDocument> {
  const composer = await composerOf(kind);
  return { ...(await composer(input, logo)), mimeType: DOCUMENT_KINDS[kind].mimeType };
}

/** Loads the composer and readies what it needs on the calling thread, so that its first document need not wait. */
export async function prepareInThread(kind: ComposeKind, language?: OutputLanguage): Promise<void> {
  await composerOf(kind);
  const row: DocumentKind = DOCUMENT_KINDS[kind];
  await row.prepare?.(language);
}
