import { faceRuns } from "./faceRuns";
import { paragraphPieces } from "./pdfParagraphPieces";
import { PDF_FAMILY, type PdfFace } from "./pdfFaces";

type Node = Record<string, unknown>;
type Piece = string | Node;

/** A document definition whose texts name the face of each run, and the faces it uses. */
export interface FacedDefinition {
  definition: Node;
  faces: Set<PdfFace>;
}

// Where a definition holds data rather than content.
const NOT_CONTENT = new Set(["images", "canvas", "image", "svg", "qr", "info", "defaultStyle", "styles", "pageSize", "pageMargins", "margin"]);

// The scripts the layout engine writes from right to left.
const RIGHT_TO_LEFT =
  /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Cypriot}\p{Script=Kharoshthi}\p{Script=Phoenician}\p{Script=Nko}\p{Script=Lydian}\p{Script=Avestan}\p{Script=Imperial_Aramaic}\p{Script=Inscriptional_Pahlavi}\p{Script=Inscriptional_Parthian}\p{Script=Old_South_Arabian}\p{Script=Old_Turkic}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Meroitic_Cursive}\p{Script=Meroitic_Hieroglyphs}\p{Script=Manichaean}\p{Script=Mende_Kikakui}\p{Script=Nabataean}\p{Script=Old_North_Arabian}\p{Script=Palmyrene}\p{Script=Psalter_Pahlavi}]/u;

/**
 * The layout engine lays out each word in the direction of the first script
 * in it that has one, and reverses a word that begins right to left: the
 * Latin letters, digits and brackets in it come out backwards and its
 * brackets face the wrong way. None of the faces has letters of those
 * scripts to join or to order, so such a text is laid out as written, in its
 * logical order, as the Word and PowerPoint files keep it: the engine takes
 * a feature list given as a text for the script to lay out in.
 */
export const IN_WRITTEN_ORDER = "latn";

const isPlain = (value: unknown): value is Node =>
  typeof value === "object" && value !== null && Object.getPrototypeOf(value) === Object.prototype;

/**
 * Gives every text of the definition the face that has its characters: the
 * document's own face (the first of the order, the default style's font)
 * where it has them, another bundled face where only that one has them.
 * The library takes one font per run, so a text is cut into runs where the
 * face changes. The header and footer functions are wrapped likewise, and
 * called once here so that the faces their texts need are known before the
 * layout asks for them.
 */
export function withTextFaces(definition: Node, order: readonly PdfFace[]): FacedDefinition {
  const faces = new Set<PdfFace>([order[0]]);

  // One run of a piece, in its face, with the piece's style when it has one.
  const run = (text: string, face: PdfFace, style?: Node): Piece => {
    faces.add(face);
    const node: Node = { ...style, text };
    if (face !== order[0]) node.font = PDF_FAMILY[face];
    if (RIGHT_TO_LEFT.test(text)) node.fontFeatures = IN_WRITTEN_ORDER;
    return style === undefined && Object.keys(node).length === 1 ? text : node;
  };
  // A piece of a text list, cut into runs that keep its style.
  const pieces = (piece: Piece): Piece[] => {
    if (typeof piece === "string") return faceRuns(piece, order).map(({ text, face }) => run(text, face));
    if (Array.isArray(piece.text)) return [{ ...piece, text: (piece.text as Piece[]).flatMap(pieces) }];
    if (typeof piece.text !== "string" || piece.font) return [piece];
    return faceRuns(piece.text, order).map(({ text, face }) => run(text, face, piece));
  };
  const text = (value: string | Piece[]): string | Piece[] => {
    const runs = typeof value === "string" ? pieces(value) : value.flatMap(pieces);
    return runs.length === 1 && typeof runs[0] === "string" ? runs[0] : runs;
  };
  // A paragraph of more words than the library lays out in linear time goes as paragraphs one under the other.
  const paragraph = (node: Node): Node => {
    const pieces = paragraphPieces(typeof node.text === "string" ? [node.text] : (node.text as Piece[]));
    if (pieces.length === 1) return node;
    const { text: _whole, ...rest } = node;
    return { ...rest, stack: pieces.map((piece) => ({ text: piece })) };
  };
  const content = (value: unknown): unknown => {
    if (typeof value === "string") {
      const runs = text(value);
      return typeof runs === "string" && runs.length < 1000 ? runs : paragraph({ text: runs });
    }
    if (Array.isArray(value)) return value.map(content);
    if (!isPlain(value)) return value;
    const node: Node = {};
    for (const [key, inner] of Object.entries(value)) {
      if (key === "text" && (typeof inner === "string" || Array.isArray(inner)) && !value.font) node.text = text(inner as string | Piece[]);
      // A text as a property is a style or a name (an alignment, a colour, an image's id), never content.
      else node[key] = NOT_CONTENT.has(key) || typeof inner === "string" || key === "text" ? inner : content(inner);
    }
    return node.text !== undefined && !value.font ? paragraph(node) : node;
  };
  const band = (side: unknown) =>
    typeof side === "function" ? (...args: unknown[]) => content((side as (...a: unknown[]) => unknown)(...args)) : content(side);

  const faced: Node = { ...definition, content: content(definition.content), header: band(definition.header), footer: band(definition.footer) };
  for (const side of [faced.header, faced.footer]) if (typeof side === "function") side(1, 1, definition.pageSize);
  if (!definition.header) delete faced.header;
  if (!definition.footer) delete faced.footer;
  return { definition: faced, faces };
}
