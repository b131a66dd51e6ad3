import type { ComposedDocument, ComposerInput, DocumentFormat } from "./composerInput";
import { generatePdf } from "./pdfDocument";

type Composer = (input: ComposerInput) => Promise<ComposedDocument>;

// The Word and slide composers, with their libraries, load on first use; a
// failed load is forgotten so that the next export tries again.
const loaders: Record<Exclude<DocumentFormat, "pdf">, () => Promise<Composer>> = {
  docx: () => import("./docxDocument").then((m) => m.generateDocx),
  pptx: () => import("./pptxDocument").then((m) => m.generatePptx),
};
const loaded = new Map<DocumentFormat, Composer>();

async function composerFor(format: DocumentFormat): Promise<Composer> {
  if (format === "pdf") return generatePdf;
  let composer = loaded.get(format);
  if (!composer) {
    composer = await loaders[format]();
    loaded.set(format, composer);
  }
  return composer;
}

/** The finished document of the format, or undefined for a format no composer knows. */
export async function generateDocument(format: string, input: ComposerInput): Promise<ComposedDocument | undefined> {
  if (format !== "pdf" && format !== "docx" && format !== "pptx") return undefined;
  return (await composerFor(format))(input);
}
