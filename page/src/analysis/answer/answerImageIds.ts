import { isUsableImageId } from "@/model/imageId";

// Each image id names one step's screenshot, and its candidates are that id
// with "_c1" to "_c9": an id the host refuses would end the run at the
// screenshots, a repeated one would have two steps share one picture, and
// one of the candidates' form would have a step's picture written over by
// another step's candidate.

const CANDIDATE_FORM = /_c\d+$/;

const numbered = (n: number) => `img_${String(n).padStart(4, "0")}`;

/** What replaced a given id, for the log: the step's place in the manual (from 1) and the two ids. */
export interface ReplacedImageId {
  stepNumber: number;
  given: unknown;
  used: string;
}

/**
 * The image id of each step, from the ids the answer gave (any value, in
 * the order of the steps through the manual). A usable id that no earlier
 * step took is kept; any other gets the default numbering, "img_" and the
 * step's number in four digits or more, or the first number after it that
 * no step's id holds.
 */
export function answerImageIds(given: readonly unknown[]): { ids: string[]; replaced: ReplacedImageId[] } {
  const usable = (id: unknown): id is string => typeof id === "string" && isUsableImageId(id) && !CANDIDATE_FORM.test(id);
  const taken = new Set(given.filter(usable));
  const used = new Set<string>();
  const replaced: ReplacedImageId[] = [];
  const ids = given.map((id, index) => {
    if (usable(id) && !used.has(id)) {
      used.add(id);
      return id;
    }
    let n = index + 1;
    while (taken.has(numbered(n))) n += 1;
    const own = numbered(n);
    taken.add(own);
    // An absent id is no fault of the answer's; only the others are worth a line.
    if (id !== undefined) replaced.push({ stepNumber: index + 1, given: id, used: own });
    return own;
  });
  return { ids, replaced };
}
