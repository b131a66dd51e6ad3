// The PDF library keeps a paragraph as one list of its words, and for every
// word it places it copies the rest of the list, so a paragraph of n words
// takes time with the square of n: one unbroken token of a million
// characters, cut into short runs, takes minutes. A paragraph of more words
// than `MOST_WORDS` is handed over as paragraphs of at most that many, one
// under the other, each laid out in a time that grows with its own length
// only. Each piece ends where a line may end anyway: at a line end, which
// the piece's end then stands for, or after a space or a break opportunity,
// or between two characters of a script written without spaces.

type Node = Record<string, unknown>;
export type Piece = string | Node;

/** The most places to break one paragraph handed to the library holds. */
export const MOST_WORDS = 1000;

// Where the library may end a line: after whitespace or a zero-width space,
// and around each character of the scripts written without spaces.
const BREAK = /[\s\u200B\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uAC00-\uD7AF]/gu;
const SPACE = /[\s\u200B]/u;
// Characters of a script without spaces that a line may start with: not the
// closing marks of Japanese and Chinese text, nor the small kana or the
// prolonged sound mark.
const STARTS_LINE = /[\u3040-\u30FF\u3400-\u4DBF\u4E00-\u9FFF\uF900-\uFAFF\uAC00-\uD7AF]/u;
const CLOSES_LINE = /[\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u30EE\u30F5\u30F6\u30FB\u30FC\u309B-\u309E\u30FD\u30FE]/u;

/** Whether a piece may end after the break at `at` of the text, of the character `found`. */
function endsPiece(text: string, at: number, found: string): boolean {
  if (SPACE.test(found)) return true;
  const next = text[at + found.length];
  return next !== undefined && STARTS_LINE.test(next) && !CLOSES_LINE.test(next);
}

const textOf = (piece: Piece) => (typeof piece === "string" ? piece : typeof piece.text === "string" ? piece.text : "");
const withText = (piece: Piece, text: string): Piece => (typeof piece === "string" ? text : { ...piece, text });

/**
 * The runs of a paragraph (plain texts or styled runs with a text of their
 * own) as paragraphs of at most `most` places to break each, every
 * character kept in order but for a line end a piece ends at.
 */
export function paragraphPieces(runs: readonly Piece[], most = MOST_WORDS): Piece[][] {
  let count = 0;
  for (const run of runs) count += textOf(run).match(BREAK)?.length ?? 0;
  if (count <= most) return [[...runs]];

  const pieces: Piece[][] = [[]];
  let words = 0;
  for (const run of runs) {
    const text = textOf(run);
    let start = 0;
    for (const match of text.matchAll(BREAK)) {
      words += 1;
      if (words < most || !endsPiece(text, match.index, match[0])) continue;
      const after = match.index + match[0].length;
      // A line end is where the piece ends: the next piece starts the next line.
      const head = text.slice(start, match[0] === "\n" ? match.index : after);
      if (head) pieces[pieces.length - 1].push(withText(run, head));
      pieces.push([]);
      start = after;
      words = 0;
    }
    if (start === 0) pieces[pieces.length - 1].push(run);
    else if (start < text.length) pieces[pieces.length - 1].push(withText(run, text.slice(start)));
  }
  return pieces.filter((piece) => piece.length > 0);
}

/**
 * The lines a text takes beyond what its width alone makes: each piece
 * after the first starts a line of its own. A band drawn through the
 * library loses what overflows it, so its height counts these too.
 */
export function pieceLineEnds(text: string): number {
  return paragraphPieces([text]).length - 1;
}
