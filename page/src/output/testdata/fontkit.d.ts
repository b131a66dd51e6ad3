// The part of the font library (the PDF library's own, read here to check
// measures against the bundled faces) that the tests use.
declare module "fontkit" {
  export interface Font {
    fullName: string;
    unitsPerEm: number;
    ascent: number;
    descent: number;
    glyphForCodePoint(point: number): { id: number; advanceWidth: number };
  }
  export function create(bytes: Uint8Array): Font;
}
