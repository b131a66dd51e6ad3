import { readFileSync } from "node:fs";
import type { PdfFontFiles } from "../pdfFontAsset";

const fontFile = (weight: string) =>
  new Uint8Array(readFileSync(`node_modules/@expo-google-fonts/noto-sans-jp/${weight}/NotoSansJP_${weight}.ttf`));

/** Stands in for the font asset module: the page fetches the files, tests read them from the package. */
export const fontAssetFromDisk = {
  fetchFontFiles: async (): Promise<PdfFontFiles> => ({ regular: fontFile("400Regular"), bold: fontFile("700Bold") }),
};
