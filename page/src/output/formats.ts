import type { OutputLanguage } from "@/model/settings";
import type { ComposedFile, ComposerInput } from "./composerInput";
import type { PngLogo } from "./logoScale";

/** A composer makes the file on the thread it is called on, with the logo already read. */
export type Composer = (input: ComposerInput, logo?: PngLogo) => Promise<ComposedFile>;

export interface DocumentKind {
  /** The label of the export dialog's check box and of its messages, the same in both languages. */
  label: string;
  extension: string;
  /** The name of the save dialog's file filter. */
  filterName: string;
  mimeType: string;
  /** Offered by the export dialog; the slide-style PDF is the preview's only. */
  exported: boolean;
  /** The composer with its library, loaded on first use. */
  load(): Promise<Composer>;
  /** Readies what the composer needs besides its code (the PDF library's font of the language), once for the life of the thread. */
  prepare?(language?: OutputLanguage): Promise<void>;
}

const preparePdfFonts = async (language?: OutputLanguage) => {
  const [{ ensurePdfFonts }, { faceOrder }] = await Promise.all([import("./pdfLibrary"), import("./pdfFaces")]);
  await ensurePdfFonts([faceOrder(language)[0]]);
};

const PDF_MIME = "application/pdf";

/**
 * Every document the page composes, in the order the export dialog offers
 * them. The dialog, the worker and the writer all read this table: a new
 * format is one row here and its composer.
 */
export const DOCUMENT_KINDS = {
  pdf: {
    label: "PDF (.pdf)",
    extension: "pdf",
    filterName: "PDF",
    mimeType: PDF_MIME,
    exported: true,
    load: () => import("./pdfDocument").then((m) => m.composePdf),
    prepare: preparePdfFonts,
  },
  docx: {
    label: "Word (.docx)",
    extension: "docx",
    filterName: "Word",
    mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    exported: true,
    load: () => import("./docxDocument").then((m) => m.composeDocx),
  },
  pptx: {
    label: "PowerPoint (.pptx)",
    extension: "pptx",
    filterName: "PowerPoint",
    mimeType: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    exported: true,
    load: () => import("./pptxDocument").then((m) => m.composePptx),
  },
  slides: {
    label: "PDF (.pdf)",
    extension: "pdf",
    filterName: "PDF",
    mimeType: PDF_MIME,
    exported: false,
    load: () => import("./slidePdf").then((m) => m.composeSlidePdf),
    prepare: preparePdfFonts,
  },
} as const satisfies Record<string, DocumentKind>;

export type ComposeKind = keyof typeof DOCUMENT_KINDS;
/** The formats a user can export. */
export type DocumentFormat = { [K in ComposeKind]: (typeof DOCUMENT_KINDS)[K]["exported"] extends true ? K : never }[ComposeKind];

export interface OutputFormat {
  format: DocumentFormat;
  label: string;
  extension: string;
  filterName: string;
}

export const OUTPUT_FORMATS: readonly OutputFormat[] = (Object.keys(DOCUMENT_KINDS) as ComposeKind[])
  .filter((kind): kind is DocumentFormat => DOCUMENT_KINDS[kind].exported)
  .map((format) => ({ format, ...DOCUMENT_KINDS[format] }));

export function isDocumentFormat(format: string): format is DocumentFormat {
  return OUTPUT_FORMATS.some((row) => row.format === format);
}
