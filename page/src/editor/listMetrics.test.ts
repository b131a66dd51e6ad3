import { describe, expect, it } from "vitest";
import { chapterHeight, DEFAULT_CHAPTER_CHROME, noteChapter } from "./listMetrics";
import { DEFAULT_ROW_PITCH, rowsHeight } from "./stepSegments";

describe("the height of a chapter's blank box", () => {
  it("is the chrome and rows of a drawn chapter before any chapter was seen", () => {
    expect(chapterHeight("never-seen", 20)).toBe(DEFAULT_CHAPTER_CHROME + rowsHeight(20, DEFAULT_ROW_PITCH));
  });

  // Seen at 1300 px with 20 steps: a chrome of 1300 - (20 × 58 - 4) = 144 px from then on.
  it.each([
    ["as it stood", "same", 20, true, 1300],
    ["grown by the rows added since", "grown", 22, true, 1300 + 2 * DEFAULT_ROW_PITCH],
    ["shrunk by the rows taken away since", "shrunk", 19, true, 1300 - DEFAULT_ROW_PITCH],
    ["as it stood while collapsed, whatever its steps", "collapsed", 25, false, 1300],
  ])("is the chapter's last height %s", (_case, id, stepsNow, expanded, height) => {
    noteChapter(id, 1300, 20, expanded);
    expect(chapterHeight(id, stepsNow)).toBe(height);
  });

  it("takes the chrome from the chapters seen for those never seen, and ignores a chapter with no height", () => {
    noteChapter("measured", 1300, 20, true);
    noteChapter("off the page", 0, 20, true);
    expect(chapterHeight("off the page", 1)).toBe(1300 - rowsHeight(20, DEFAULT_ROW_PITCH) + rowsHeight(1, DEFAULT_ROW_PITCH));
  });
});
