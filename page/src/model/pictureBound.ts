/**
 * The most pixels a picture of a recording has: an 8K frame. A screenshot or
 * candidate whose PNG header declares more is a lie or a decompression bomb,
 * and is never decoded: one such file would take the web process gigabytes.
 * (Logos keep their own bound, `LOGO_MAX_PIXELS`.)
 */
export const MAX_PICTURE_WIDTH = 7680;
export const MAX_PICTURE_HEIGHT = 4320;
export const MAX_PICTURE_PIXELS = MAX_PICTURE_WIDTH * MAX_PICTURE_HEIGHT;

const PNG_HEAD = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52];

/** Bytes enough for the size a PNG declares: the signature and the head of its IHDR. */
export const PNG_SIZE_BYTES = 24;

/** The width and height a PNG's IHDR declares, or undefined when the bytes do not open as a PNG. */
export function declaredPngSize(bytes: Uint8Array): { width: number; height: number } | undefined {
  if (bytes.length < PNG_SIZE_BYTES || PNG_HEAD.some((b, i) => bytes[i] !== b)) return undefined;
  const view = new DataView(bytes.buffer, bytes.byteOffset, PNG_SIZE_BYTES);
  return { width: view.getUint32(16), height: view.getUint32(20) };
}

/**
 * Why the picture may not be decoded, or undefined when it may: a PNG whose
 * header declares more than MAX_PICTURE_PIXELS. Bytes that are no PNG are
 * left to the decoder, which refuses them at no cost.
 */
export function pictureBoundError(bytes: Uint8Array): string | undefined {
  const size = declaredPngSize(bytes);
  if (!size || size.width * size.height <= MAX_PICTURE_PIXELS) return undefined;
  return `PNG の画素数が多すぎます（${size.width}×${size.height}、上限は ${MAX_PICTURE_WIDTH}×${MAX_PICTURE_HEIGHT} の画素数）`;
}
