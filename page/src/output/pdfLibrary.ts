import type { PdfMake } from "pdfmake/build/pdfmake";
import { fetchFontFiles } from "./pdfFontAsset";
import { PDF_FAMILY, type PdfFace } from "./pdfFaces";
import { markPhase } from "./phaseMarks";
import { keepUncoveredCharacters } from "./uncoveredCharacters";

let library: PdfMake | undefined;

/** The PDF library, loaded on first use; a failed load is tried again next time. */
export async function loadPdfMake(): Promise<PdfMake> {
  if (!library) {
    const module = await import("pdfmake/build/pdfmake");
    library = (module.default ?? module) as PdfMake;
  }
  return library;
}

const faceSetUps = new Map<PdfFace, Promise<void>>();
const registered: Record<string, Record<string, string>> = {};

/**
 * Registers the faces, regular and bold, each once for the life of the page
 * and only when a document first needs it: the Chinese and Korean faces are
 * large, and a Japanese or Latin-script document never fetches them.
 * Concurrent callers share the one running set-up of a face; a failed one
 * is forgotten, so the next export tries again instead of failing for the
 * rest of the session.
 */
export function ensurePdfFonts(faces: Iterable<PdfFace> = ["jp"]): Promise<void> {
  return Promise.all(
    [...faces].map((face) => {
      let setUp = faceSetUps.get(face);
      if (!setUp) {
        setUp = setUpFace(face).catch((error: unknown) => {
          faceSetUps.delete(face);
          throw error;
        });
        faceSetUps.set(face, setUp);
      }
      return setUp;
    }),
  ).then(() => undefined);
}

async function setUpFace(face: PdfFace): Promise<void> {
  const [pdfMake, files] = await Promise.all([loadPdfMake(), fetchFontFiles(face)]);
  const family = PDF_FAMILY[face];
  const [regular, bold] = [`${family}-Regular.ttf`, `${family}-Bold.ttf`];
  // Handed over as bytes: the library copies them as they are, where base64
  // text of the large faces would be made here and decoded there.
  pdfMake.addVirtualFileSystem({ [regular]: { data: files.regular }, [bold]: { data: files.bold } });
  // The families have no italic faces: italic text prints upright in its weight.
  registered[family] = { normal: regular, bold, italics: regular, bolditalics: bold };
  if (pdfMake.setFonts) pdfMake.setFonts({ ...registered });
  else pdfMake.fonts = { ...pdfMake.fonts, ...registered };
  await keepUncoveredCharacters(pdfMake, family);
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
