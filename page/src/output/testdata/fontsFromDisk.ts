import { readFileSync } from "node:fs";
import type { PdfFontFiles } from "../pdfFontAsset";

const fontPath = (weight: string) => `node_modules/@expo-google-fonts/noto-sans-jp/${weight}/NotoSansJP_${weight}.ttf`;

/** The font files the page serves, where the package keeps them (from the page folder). */
export const PDF_FONT_FILES: Record<keyof PdfFontFiles, string> = { regular: fontPath("400Regular"), bold: fontPath("700Bold") };

/** Stands in for the font asset module: the page fetches the files, tests read them from the package. */
export const fontAssetFromDisk = {
  fetchFontFiles: async (): Promise<PdfFontFiles> => ({
    regular: new Uint8Array(readFileSync(PDF_FONT_FILES.regular)),
    bold: new Uint8Array(readFileSync(PDF_FONT_FILES.bold)),
  }),
};
