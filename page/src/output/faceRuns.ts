import { FACE_COVERAGE_RUNS } from "./pdfFaceCoverage";
import { PDF_FACES, type PdfFace } from "./pdfFaces";

/** A piece of text and the face it prints in. */
export interface FaceRun {
  text: string;
  face: PdfFace;
}

interface Coverage {
  /** The first code point of each run, ascending. */
  starts: Uint32Array;
  masks: Uint8Array;
}

let coverage: Coverage | undefined;

function loadCoverage(): Coverage {
  const runs = FACE_COVERAGE_RUNS.match(/[A-H][0-9a-z]+/g) ?? [];
  const starts = new Uint32Array(runs.length + 1);
  const masks = new Uint8Array(runs.length + 1);
  let point = 0;
  runs.forEach((run, i) => {
    starts[i] = point;
    masks[i] = run.charCodeAt(0) - 65;
    point += parseInt(run.slice(1), 36);
  });
  // Past the last run no face has a glyph.
  starts[runs.length] = point;
  return { starts, masks };
}

/** The faces that have a glyph for the code point, as bit i for face i of `PDF_FACES`. */
export function facesWithGlyph(point: number): number {
  const { starts, masks } = (coverage ??= loadCoverage());
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= point) low = middle;
    else high = middle - 1;
  }
  return masks[low];
}

// Characters that belong with the text around them: spaces and break
// opportunities, and the marks, joiners and variation selectors that shape
// the character before them.
const CLINGS = /^[\s\u200B-\u200D\u2060\uFE00-\uFE0F\p{M}]$/u;
const PRINTABLE_ASCII = /^[\x20-\x7E]*$/;
const HAN = /\p{Script=Han}/u;

/**
 * The text cut where the face changes: each character goes to the first
 * face of the order that has it, a Han character that continues Han text
 * to the face of that text where it has it. A character that clings to its neighbours,
 * or that no face has (it prints as a box in any of them), stays in the
 * run it meets; at the start, in the order's first face.
 */
export function faceRuns(text: string, order: readonly PdfFace[]): FaceRun[] {
  // Every face has the printable ASCII characters.
  if (PRINTABLE_ASCII.test(text)) return [{ text, face: order[0] }];
  const runs: FaceRun[] = [];
  let face = order[0];
  let start = 0;
  let index = 0;
  let runHasHan = false;
  const bit = (f: PdfFace) => 1 << PDF_FACES.indexOf(f);
  const bits = order.map(bit);
  for (const char of text) {
    let next = face;
    const han = HAN.test(char);
    if (!CLINGS.test(char)) {
      const mask = facesWithGlyph(char.codePointAt(0)!);
      // A Han character keeps to the face of the Han text it continues:
      // a Chinese word in a Korean manual stays in one face, although the
      // Korean face has some of its characters.
      if (!(runHasHan && han && mask & bit(face))) {
        const first = bits.findIndex((b) => mask & b);
        if (first >= 0) next = order[first];
      }
    }
    if (next !== face) {
      if (index > start) runs.push({ text: text.slice(start, index), face });
      face = next;
      start = index;
      runHasHan = false;
    }
    runHasHan ||= han;
    index += char.length;
  }
  if (index > start || runs.length === 0) runs.push({ text: text.slice(start), face });
  return runs;
}
