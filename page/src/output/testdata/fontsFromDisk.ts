import { readFileSync } from "node:fs";
import type { PdfFontFiles } from "../pdfFontAsset";
import { PDF_FAMILY, type PdfFace } from "../pdfFaces";

const fontPath = (face: PdfFace, weight: string) => {
  const family = PDF_FAMILY[face].replace("NotoSans", "");
  return `node_modules/@expo-google-fonts/noto-sans-${family.toLowerCase()}/${weight}/NotoSans${family}_${weight}.ttf`;
};

/** The font files of a face the page serves, where the package keeps them (from the page folder). */
export const pdfFontFiles = (face: PdfFace): Record<keyof PdfFontFiles, string> => ({
  regular: fontPath(face, "400Regular"),
  bold: fontPath(face, "700Bold"),
});

/** Stands in for the font asset module: the page fetches the files, tests read them from the package. */
export const fontAssetFromDisk = {
  fetchFontFiles: async (face: PdfFace): Promise<PdfFontFiles> => {
    const files = pdfFontFiles(face);
    return { regular: new Uint8Array(readFileSync(files.regular)), bold: new Uint8Array(readFileSync(files.bold)) };
  },
};
