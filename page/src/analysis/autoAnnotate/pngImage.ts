// The two byte operations that sending a screenshot to the vision model
// needs: its size from the PNG header, and the Base64 text of its bytes.

export { bytesToBase64 } from "@/model/imageGeometry";

export interface ImageSize {
  width: number;
  height: number;
}

/**
 * Width and height from the IHDR fields at offsets 16 and 20. The signature
 * is not checked: the bytes come from our own screenshot files, and a file
 * that is no PNG fails later, at the model.
 */
export function readPngDimensions(bytes: Uint8Array): ImageSize {
  if (bytes.length < 24) throw new Error("Invalid PNG: too short");
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  if (width === 0 || height === 0) throw new Error("Invalid PNG dimensions");
  return { width, height };
}
