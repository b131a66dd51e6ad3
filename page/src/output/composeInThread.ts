import type { ComposedDocument, ComposerInput } from "./composerInput";
import type { PngLogo } from "./logo";

export type ComposeKind = "pdf" | "slides" | "docx" | "pptx";
type Composer = (input: ComposerInput, logo?: PngLogo) => Promise<ComposedDocument>;

// Each composer, with its library, loads on first use; a failed load is
// forgotten so that the next export tries again.
const loaders: Record<ComposeKind, () => Promise<Composer>> = {
  pdf: () => import("./pdfDocument").then((m) => m.composePdf),
  slides: () => import("./slidePdf").then((m) => m.composeSlidePdf),
  docx: () => import("./docxDocument").then((m) => m.composeDocx),
  pptx: () => import("./pptxDocument").then((m) => m.composePptx),
};
const loaded = new Map<ComposeKind, Composer>();

/** Composes on the calling thread; the logo is read beforehand, where the host can be reached. */
export async function composeInThread(kind: ComposeKind, input: ComposerInput, logo?: PngLogo): Promise<ComposedDocument> {
  let composer = loaded.get(kind);
  if (!composer) {
    composer = await loaders[kind]();
    loaded.set(kind, composer);
  }
  return composer(input, logo);
}
