import { invoke } from "@/bridge";
import { bytesToBase64, readPngSize, type PixelSize } from "./imageGeometry";

const MIME_BY_EXTENSION: Partial<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  svg: "image/svg+xml",
  webp: "image/webp",
};

export function logoMimeType(path: string): string {
  const extension = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return MIME_BY_EXTENSION[extension] ?? "image/png";
}

/** The template's logo file as a data URL of its own type, or undefined when there is none or it cannot be read. */
export async function loadLogoDataUrl(path: string | undefined): Promise<string | undefined> {
  if (!path) return undefined;
  try {
    const bytes = await invoke<Uint8Array | number[]>("read_file_binary", { filePath: path });
    return `data:${logoMimeType(path)};base64,${bytesToBase64(Uint8Array.from(bytes))}`;
  } catch (error) {
    console.warn("ロゴ画像の読み込みに失敗しました:", error);
    return undefined;
  }
}

/** A logo every composer can embed: PNG bytes and the picture's own size. */
export interface PngLogo {
  dataUrl: string;
  size: PixelSize;
}

/**
 * Draws any image the web view can show (gif, svg, webp, jpeg) into a PNG of
 * its own proportions: the PDF library embeds only PNG and JPEG, and the Word
 * and slide files declare every picture as PNG.
 */
async function redrawAsPng(dataUrl: string): Promise<PngLogo> {
  const image = new Image();
  image.src = dataUrl;
  await image.decode();
  // An SVG without its own size reports 0; give it a usable one.
  const w = image.naturalWidth || 300;
  const h = image.naturalHeight || 150;
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2d canvas");
  context.drawImage(image, 0, 0, w, h);
  return { dataUrl: canvas.toDataURL("image/png"), size: { w, h } };
}

/** The template's logo as a PNG, or undefined when it cannot be read or drawn. */
export async function loadPngLogo(path: string | undefined): Promise<PngLogo | undefined> {
  const dataUrl = await loadLogoDataUrl(path);
  if (!dataUrl) return undefined;
  const pngSize = dataUrl.startsWith("data:image/png;") ? readPngSize(dataUrl) : undefined;
  if (pngSize) return { dataUrl, size: pngSize };
  try {
    return await redrawAsPng(dataUrl);
  } catch (error) {
    console.warn("ロゴ画像の読み込みに失敗しました:", error);
    return undefined;
  }
}
