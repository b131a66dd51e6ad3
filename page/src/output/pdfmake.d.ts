// The part of the PDF library's browser build that the composers use.
declare module "pdfmake/build/pdfmake" {
  export interface PdfMakeOutput {
    /** Once the document is laid out: the library's document, not yet ended. */
    getStream(): Promise<unknown>;
    getBuffer(): Promise<Uint8Array>;
  }
  export interface PdfMake {
    fonts?: Record<string, Record<string, string>>;
    /** Base64 text, or bytes that are stored as they are. */
    addVirtualFileSystem(files: Record<string, string | { data: Uint8Array }>): void;
    setFonts?(fonts: Record<string, Record<string, string>>): void;
    addFonts?(fonts: Record<string, Record<string, string>>): void;
    createPdf(definition: object): PdfMakeOutput;
  }
  const pdfMake: PdfMake;
  export default pdfMake;
}
