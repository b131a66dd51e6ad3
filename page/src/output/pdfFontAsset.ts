import fontUrl from "@expo-google-fonts/noto-sans-jp/400Regular/NotoSansJP_400Regular.ttf?url";

/** Noto Sans JP Regular, a TrueType file served with the page's own assets. */
export async function fetchFontBytes(): Promise<Uint8Array> {
  const response = await fetch(fontUrl);
  if (!response.ok) throw new Error(`Noto Sans JP: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}
