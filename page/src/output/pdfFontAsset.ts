import boldUrl from "@expo-google-fonts/noto-sans-jp/700Bold/NotoSansJP_700Bold.ttf?url";
import regularUrl from "@expo-google-fonts/noto-sans-jp/400Regular/NotoSansJP_400Regular.ttf?url";

export interface PdfFontFiles {
  regular: Uint8Array;
  bold: Uint8Array;
}

async function fetchFont(url: string, name: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

/** Noto Sans JP Regular and Bold, TrueType files served with the page's own assets. */
export async function fetchFontFiles(): Promise<PdfFontFiles> {
  const [regular, bold] = await Promise.all([
    fetchFont(regularUrl, "Noto Sans JP Regular"),
    fetchFont(boldUrl, "Noto Sans JP Bold"),
  ]);
  return { regular, bold };
}
