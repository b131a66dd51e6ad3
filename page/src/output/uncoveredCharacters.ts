import type { PdfMake } from "pdfmake/build/pdfmake";
import { BREAK_OPPORTUNITY } from "./textBreaks";

// The library's embedded font (a subset of a TrueType face), as far as the
// encoding below reads and writes it.
interface Glyph {
  id: number;
  codePoints: number[];
  advanceWidth: number;
}
interface GlyphPosition {
  xAdvance: number;
}
interface EmbeddedFont {
  subset: { glyphs: number[]; includeGlyph(id: number): number };
  widths: number[];
  unicode: number[][];
  scale: number;
  layout(text: string, features?: unknown): { glyphs: Glyph[]; positions: GlyphPosition[] };
  encode(text: string, features?: unknown): [string[], unknown[]];
  widthOfString(text: string, size: number, features?: unknown): number;
}

const NOTDEF = 0;
// Per font of a document: the subset glyph that stands for each character the face lacks.
const notdefCopies = new WeakMap<EmbeddedFont, Map<string, number>>();

function notdefCopy(font: EmbeddedFont, codePoints: number[]): number {
  let copies = notdefCopies.get(font);
  if (!copies) notdefCopies.set(font, (copies = new Map()));
  const characters = String.fromCodePoint(...codePoints);
  let gid = copies.get(characters);
  if (gid === undefined) {
    // The subset writes the face's box once more under the new number.
    gid = font.subset.glyphs.push(NOTDEF) - 1;
    copies.set(characters, gid);
  }
  return gid;
}

/**
 * A character that takes no room and draws nothing (a zero-width break
 * opportunity, a joiner, a variation selector): the layout hands it back as
 * the space glyph with no advance, and the library would draw that space
 * and then step back over it. Readers take the space for a word's end and
 * misplace the step back, filing the mark before it under the next letter:
 * a copied word came out with its accents shifted and lines opening with a
 * lone accent. Left out of what is drawn, nothing on the page moves.
 */
const drawsNothing = (glyph: Glyph, position: GlyphPosition) =>
  position.xAdvance === 0 && glyph.advanceWidth > 0 && glyph.codePoints.length === 1 && glyph.codePoints[0] === 0x20;

/**
 * The room, in ems, a text's break opportunities are given in its measured
 * width, drawn as nothing. The library draws each piece between two of them
 * on its own, and where a piece ends in a combining mark (which has no
 * advance) exactly where the next begins, readers may sort the mark after
 * the next piece's first letter: a copied word came out with its accents
 * shifted by one and words opening with a lone accent. This much room, far
 * too little to see or to read as a space, keeps the mark before the letter.
 */
const BREAK_ROOM_EM = 0.005;
const breakRoomEm = (text: string) => (text.split(BREAK_OPPORTUNITY).length - 1) * BREAK_ROOM_EM;

/**
 * The library's own encoding of a text as subset glyph numbers, but with
 * its own copy of the box glyph for each character the face lacks. The
 * library gives every such character the face's one box glyph, and the
 * reader's table from glyph back to text holds one text per glyph: the box
 * was named "nothing", so the characters were gone from the text a reader
 * gives back, copied or searched. Each copy is named after its character.
 */
function encode(this: EmbeddedFont, text: string, features?: unknown): [string[], unknown[]] {
  const laid = this.layout(text, features);
  const kept = laid.glyphs.flatMap((glyph, at) => (drawsNothing(glyph, laid.positions[at]) ? [] : [at]));
  const glyphs = kept.map((at) => laid.glyphs[at]);
  const positions = kept.map((at) => laid.positions[at]);
  const codes = glyphs.map((glyph) => {
    const gid = glyph.id === NOTDEF && glyph.codePoints.length > 0 ? notdefCopy(this, glyph.codePoints) : this.subset.includeGlyph(glyph.id);
    this.widths[gid] ??= glyph.advanceWidth * this.scale;
    this.unicode[gid] ??= glyph.codePoints;
    return gid.toString(16).padStart(4, "0");
  });
  return [codes, positions];
}

const isEmbeddedFont = (font: unknown): font is EmbeddedFont => {
  const candidate = font as Partial<EmbeddedFont> | undefined;
  return typeof candidate?.encode === "function" && typeof candidate.layout === "function" && Array.isArray(candidate.subset?.glyphs) && Array.isArray(candidate.unicode);
};

let installed: Promise<void> | undefined;

/**
 * Makes every character of a text come back from the PDF, the ones no face
 * has included (they print as boxes), and every grapheme of a word that
 * wraps at a break opportunity come back whole. The library's font class is reached
 * only through a font of a document, so a one-letter document in `family`
 * is laid out once to find it; the whole document is never ended.
 */
export function keepUncoveredCharacters(pdfMake: PdfMake, family: string): Promise<void> {
  installed ??= (async () => {
    const probe = (await pdfMake.createPdf({ content: "a", defaultStyle: { font: family } }).getStream()) as { _font?: unknown };
    // Another version of the library may keep its fonts otherwise: its own encoding stays then.
    if (!isEmbeddedFont(probe._font)) return;
    const fontClass = Object.getPrototypeOf(probe._font) as EmbeddedFont;
    fontClass.encode = encode;
    const drawnWidth = fontClass.widthOfString;
    if (typeof drawnWidth !== "function") return;
    fontClass.widthOfString = function (this: EmbeddedFont, text: string, size: number, features?: unknown) {
      return drawnWidth.call(this, text, size, features) + breakRoomEm(text) * size;
    };
  })().catch(() => {
    // A face the library cannot read fails the document on its own; the next one tries again.
    installed = undefined;
  });
  return installed;
}
