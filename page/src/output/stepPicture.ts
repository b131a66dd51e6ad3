import { chunk, joined, PNG_SIGNATURE } from "./picturePng";
import { MAX_PICTURE_PIXELS } from "@/model/pictureBound";

/** Where the host finds a picture's bytes: a session's screenshot, or a drawing handed over for the export. */
export type PictureSource = { sessionId: string; imageId: string } | { token: string };

/** A step's picture as the composers take it. */
export interface StepPicture {
  width: number;
  height: number;
  /**
   * 8-bit RGB, not interlaced, without palette or transparent colour: a PDF
   * carries such a file's compressed rows as they are.
   */
  plainRgb: boolean;
  /** The PNG file, when the page holds it: always in the preview; in an export only when the PDF library must decode it. */
  bytes?: Uint8Array;
  /** Where the host finds the file when it writes the document; absent when the page holds the bytes. */
  source?: PictureSource;
}

/** A stand-in in a composed file, and the picture the host puts in its place. */
export type HostPicture = { standIn: Uint8Array } & PictureSource;

const RGB = 2;
const HEADER_END = 33;

/** The picture of a PNG file the page holds; undefined when its header cannot be read or declares more pixels than any recording gives. */
export function pictureOfPng(bytes: Uint8Array): StepPicture | undefined {
  if (bytes.length < HEADER_END || PNG_SIGNATURE.some((byte, i) => bytes[i] !== byte)) return undefined;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  if (!(width > 0 && height > 0) || width * height > MAX_PICTURE_PIXELS) return undefined;
  let plainRgb = bytes[24] === 8 && bytes[25] === RGB && bytes[28] === 0;
  // A palette or a transparent colour comes before the image data.
  for (let at = HEADER_END; plainRgb && at + 8 <= bytes.length; at += 12 + view.getUint32(at)) {
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type === "IDAT") break;
    if (type === "PLTE" || type === "tRNS") plainRgb = false;
  }
  return { width, height, plainRgb, bytes };
}

/**
 * A PNG with the picture's header and `marker` as its only image data. The
 * PDF library copies a plain RGB picture's image data into the document
 * unread, so the marker lands there whole, for the host to replace with the
 * real file's data.
 */
export function pdfStandInPng(picture: StepPicture, marker: Uint8Array): Uint8Array {
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, picture.width);
  view.setUint32(4, picture.height);
  header[8] = 8;
  header[9] = RGB;
  return joined([Uint8Array.from(PNG_SIGNATURE), chunk("IHDR", header), chunk("IDAT", marker), chunk("IEND", new Uint8Array(0))]);
}

/** A text no document holds by chance: one export's stand-ins differ from each other and from every other byte run. */
export function uniqueMarker(prefix: string, index: number): Uint8Array {
  const random = Array.from(crypto.getRandomValues(new Uint8Array(12)), (byte) => byte.toString(16).padStart(2, "0")).join("");
  return new TextEncoder().encode(`${prefix}-${random}-${index}`);
}
