// Writes pdfFaceCoverage.ts from the bundled font files: which of the faces
// has a glyph for each code point. The faces' regular and bold files hold
// the same characters, so the regular ones are read.
//   node src/output/testdata/faceCoverage.mjs   (from the page folder)
import { readFileSync, writeFileSync } from "node:fs";
import * as fontkit from "fontkit";

// In the order of PDF_FACES: bit i of a mask is face i.
const FILES = [
  "node_modules/@expo-google-fonts/noto-sans-jp/400Regular/NotoSansJP_400Regular.ttf",
  "node_modules/@expo-google-fonts/noto-sans-sc/400Regular/NotoSansSC_400Regular.ttf",
  "node_modules/@expo-google-fonts/noto-sans-kr/400Regular/NotoSansKR_400Regular.ttf",
];
export const COVERAGE_MODULE = "src/output/pdfFaceCoverage.ts";

/** The coverage as runs of code points of one mask: the mask as a letter from "A", the run's length in base 36. */
export function coverageRuns() {
  const sets = FILES.map((file) => new Set(fontkit.create(readFileSync(file)).characterSet));
  const last = Math.max(...sets.flatMap((set) => [...set]));
  let text = "";
  let mask = 0;
  let length = 0;
  for (let point = 0; point <= last; point++) {
    const here = sets.reduce((bits, set, face) => bits | (set.has(point) ? 1 << face : 0), 0);
    if (here !== mask && length > 0) {
      text += String.fromCharCode(65 + mask) + length.toString(36);
      length = 0;
    }
    mask = here;
    length++;
  }
  return text + String.fromCharCode(65 + mask) + length.toString(36);
}

export function coverageModule(runs) {
  return `// Written by src/output/testdata/faceCoverage.mjs from the bundled font files; do not edit.
// Which faces have a glyph for each code point, from U+0000 up: runs of one
// mask (bit i for face i of PDF_FACES) written as the mask as a letter from
// "A" and the run's length in base 36. Code points past the end are in no face.
export const FACE_COVERAGE_RUNS =
  "${runs}";
`;
}

if (import.meta.url === `file://${process.argv[1]}`) writeFileSync(COVERAGE_MODULE, coverageModule(coverageRuns()));
