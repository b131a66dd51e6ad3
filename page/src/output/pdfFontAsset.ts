import jpBoldUrl from "@expo-google-fonts/noto-sans-jp/700Bold/NotoSansJP_700Bold.ttf?url";
import jpRegularUrl from "@expo-google-fonts/noto-sans-jp/400Regular/NotoSansJP_400Regular.ttf?url";
import krBoldUrl from "@expo-google-fonts/noto-sans-kr/700Bold/NotoSansKR_700Bold.ttf?url";
import krRegularUrl from "@expo-google-fonts/noto-sans-kr/400Regular/NotoSansKR_400Regular.ttf?url";
import scBoldUrl from "@expo-google-fonts/noto-sans-sc/700Bold/NotoSansSC_700Bold.ttf?url";
import scRegularUrl from "@expo-google-fonts/noto-sans-sc/400Regular/NotoSansSC_400Regular.ttf?url";
import type { PdfFace } from "./pdfFaces";

export interface PdfFontFiles {
  regular: Uint8Array;
  bold: Uint8Array;
}

// Addresses only: each face's files are served with the page's other assets
// and fetched when a document first needs that face.
const FACE_FILES: Record<PdfFace, { name: string; regular: string; bold: string }> = {
  jp: { name: "Noto Sans JP", regular: jpRegularUrl, bold: jpBoldUrl },
  sc: { name: "Noto Sans SC", regular: scRegularUrl, bold: scBoldUrl },
  kr: { name: "Noto Sans KR", regular: krRegularUrl, bold: krBoldUrl },
};

// The app's host keeps the faces gzip-packed and hands them over as they are
// stored, as "application/gzip": half the bytes cross into the page, and
// they are unpacked here, off the window's thread, rather than by the host
// while the first export draws its pictures. The development server hands
// them over plain.
const PACKED_TYPE = "application/gzip";

async function fetchFont(url: string, name: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  const packed = response.headers.get("Content-Type")?.split(";")[0].trim() === PACKED_TYPE;
  if (!packed || !response.body) return new Uint8Array(await response.arrayBuffer());
  try {
    return new Uint8Array(await new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).arrayBuffer());
  } catch {
    throw new Error(`${name}: the font file is damaged`);
  }
}

/** The face's Regular and Bold, TrueType files served with the page's own assets. */
export async function fetchFontFiles(face: PdfFace): Promise<PdfFontFiles> {
  const { name, regular, bold } = FACE_FILES[face];
  const [regularBytes, boldBytes] = await Promise.all([fetchFont(regular, `${name} Regular`), fetchFont(bold, `${name} Bold`)]);
  return { regular: regularBytes, bold: boldBytes };
}
