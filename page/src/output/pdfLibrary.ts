import type { PdfMake } from "pdfmake/build/pdfmake";
import { fetchFontFiles } from "./pdfFontAsset";
import { markPhase } from "./phaseMarks";

export const PDF_FONT = "NotoSansJP";
const REGULAR_FILE = "NotoSansJP-Regular.ttf";
const BOLD_FILE = "NotoSansJP-Bold.ttf";

let library: PdfMake | undefined;

/** The PDF library, loaded on first use; a failed load is tried again next time. */
export async function loadPdfMake(): Promise<PdfMake> {
  if (!library) {
    const module = await import("pdfmake/build/pdfmake");
    library = (module.default ?? module) as PdfMake;
  }
  return library;
}

let fontSetUp: Promise<void> | undefined;

/**
 * Registers Noto Sans JP, regular and bold, once for the life of the page. Concurrent callers
 * share the one running set-up; a failed one is forgotten, so the next export
 * tries again instead of failing for the rest of the session.
 */
export function ensurePdfFonts(): Promise<void> {
  fontSetUp ??= setUpFont().catch((error: unknown) => {
    fontSetUp = undefined;
    throw error;
  });
  return fontSetUp;
}

async function setUpFont(): Promise<void> {
  const [pdfMake, files] = await Promise.all([loadPdfMake(), fetchFontFiles()]);
  // Handed over as bytes: the library copies them as they are, where base64
  // text of the two large faces would be made here and decoded there.
  pdfMake.addVirtualFileSystem({ [REGULAR_FILE]: { data: files.regular }, [BOLD_FILE]: { data: files.bold } });
  // The family has no italic faces: italic text prints upright in its weight.
  const family = { normal: REGULAR_FILE, bold: BOLD_FILE, italics: REGULAR_FILE, bolditalics: BOLD_FILE };
  if (pdfMake.setFonts) pdfMake.setFonts({ [PDF_FONT]: family });
  else pdfMake.fonts = { ...pdfMake.fonts, [PDF_FONT]: family };
}

/** The library's PDF of the definition: its layout, then its end (the fonts' subsets embedded, the file put together). */
export async function renderPdf(definition: object): Promise<Uint8Array> {
  const pdfMake = await loadPdfMake();
  const laying = performance.now();
  const output = pdfMake.createPdf(definition);
  await output.getStream();
  markPhase("compose:layout", laying);
  const ending = performance.now();
  const buffer = await output.getBuffer();
  markPhase("compose:end", ending);
  return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
}
