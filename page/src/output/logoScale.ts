import { type PixelSize, pngDataUrl } from "@/model/imageGeometry";
import type { LogoHeader } from "./logoImage";
import { svgLogoSize } from "./logoSvgSize";

/** A logo every composer can embed: PNG bytes and the picture's own size. */
export interface PngLogo {
  dataUrl: string;
  size: PixelSize;
}

/**
 * The widest any layout draws the logo (120 mm on the Word and PDF covers,
 * wider than the slides' 4 inches), at 300 dots per inch: a larger picture
 * only makes every document heavier without looking any sharper.
 */
export const LOGO_MAX_WIDTH_PX = Math.round((120 / 25.4) * 300);

/** The drawn size: the picture's own, or narrowed to the widest width with its proportions kept. */
export function scaledLogoSize(size: PixelSize): PixelSize {
  if (size.w <= LOGO_MAX_WIDTH_PX) return size;
  return { w: LOGO_MAX_WIDTH_PX, h: Math.max(1, Math.round((size.h * LOGO_MAX_WIDTH_PX) / size.w)) };
}

/**
 * Decodes a raster logo whose header passed the checks and draws it as a PNG
 * no wider than any layout needs. Works on the window and in a worker alike;
 * a picture that does not decode to the size its header claims is refused.
 */
export async function decodeRasterLogo(bytes: Uint8Array, header: LogoHeader): Promise<PngLogo> {
  const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: header.type }));
  try {
    const own = { w: bitmap.width, h: bitmap.height };
    if (header.size && (own.w !== header.size.w || own.h !== header.size.h)) throw new Error("the picture does not match its header");
    const size = scaledLogoSize(own);
    const canvas = new OffscreenCanvas(size.w, size.h);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no 2d canvas");
    context.drawImage(bitmap, 0, 0, size.w, size.h);
    // A file cut short decodes to its header's size with nothing in it.
    if (!hasVisiblePixel(context.getImageData(0, 0, size.w, size.h).data)) throw new Error("the picture holds nothing to draw");
    // A PNG of a usable size goes in as it is, not encoded again.
    if (header.type === "image/png" && size === own) return { dataUrl: pngDataUrl(bytes), size };
    const png = await canvas.convertToBlob({ type: "image/png" });
    return { dataUrl: pngDataUrl(new Uint8Array(await png.arrayBuffer())), size };
  } finally {
    bitmap.close();
  }
}

function hasVisiblePixel(rgba: Uint8ClampedArray): boolean {
  for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 0) return true;
  return false;
}

/**
 * Draws an SVG logo as a PNG; only the window can, workers have no SVG
 * renderer. The canvas is as large as the logo is drawn, never as large as
 * the drawing declares (a few hundred bytes may declare 1417 x 180000): the
 * web view scales the drawing into it.
 */
export async function drawSvgLogo(bytes: Uint8Array): Promise<PngLogo> {
  const size = svgLogoSize(bytes, LOGO_MAX_WIDTH_PX);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/svg+xml" }));
  try {
    const image = new Image(size.w, size.h);
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = size.w;
    canvas.height = size.h;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no 2d canvas");
    context.drawImage(image, 0, 0, size.w, size.h);
    return { dataUrl: canvas.toDataURL("image/png"), size };
  } finally {
    URL.revokeObjectURL(url);
  }
}
