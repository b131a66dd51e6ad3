import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MAX_DOCUMENT_LENGTH,
  NO_CHAPTERS_KEY,
  NO_CHAPTERS_MESSAGE,
  parseStoredAutosave,
  parseStoredJson,
  ProjectFileError,
  readAutosaveAppState,
  readManual,
  readManualLeavingOut,
  readProjectIndex,
  UNREADABLE_PROJECT_MESSAGE,
} from "./savedReaders";

const storedStep = {
  id: "s1",
  step_title: "Title",
  goal: "Goal",
  actions: ["a"],
  notes: ["n"],
  image_id: "img_0001",
  image_time: "01:02",
  is_manual: true,
  candidate_image_ids: ["img_0001_c1"],
  annotations: [{ id: "r", type: "rect", x: 1, y: 2, width: 3, height: 4, color: "#FF0000" }],
};
const readStep = {
  id: "s1",
  stepTitle: "Title",
  goal: "Goal",
  actions: ["a"],
  notes: ["n"],
  imageId: "img_0001",
  imageTime: "01:02",
  isManual: true,
  candidateImageIds: ["img_0001_c1"],
  annotations: [{ id: "r", type: "rect", x: 1, y: 2, width: 3, height: 4, color: "#FF0000" }],
};
// What each member reads as when the document lacks it or holds the wrong type.
const stepDefaults: Record<string, [string, unknown]> = {
  step_title: ["stepTitle", ""],
  goal: ["goal", ""],
  actions: ["actions", []],
  notes: ["notes", []],
  image_id: ["imageId", ""],
  image_time: ["imageTime", "00:00"],
  is_manual: ["isManual", false],
  candidate_image_ids: ["candidateImageIds", []],
  annotations: ["annotations", []],
};

const documentWith = (step: unknown) => ({
  meta: { title: "M" },
  chapters: [{ id: "c1", chapter_title: "C", chapter_goal: "G", steps: [step] }],
});
const firstStep = (step: unknown) => readManual(documentWith(step)).chapters[0].steps[0];

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => warn.mockRestore());

describe("reading a stored step", () => {
  it.each(Object.entries(stepDefaults))("fills a missing %s with its default", (member, [field, fallback]) => {
    const { [member]: _dropped, ...rest } = storedStep as Record<string, unknown>;
    expect(firstStep(rest)).toEqual({ ...readStep, [field]: fallback });
    expect(warn).toHaveBeenCalled();
  });

  it.each(Object.entries(stepDefaults))("fills an ill-typed %s with its default", (member, [field, fallback]) => {
    expect(firstStep({ ...storedStep, [member]: { not: "right" } })).toEqual({ ...readStep, [field]: fallback });
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["extra members are not taken over", { extra: 1, stepTitle: "camel" }, {}],
    ["a crop and the hints", { crop_rect: { x: 0.1, y: 0, width: 0.5, height: 1 }, ui_element_type: "button", target_description: "d" }, { cropRect: { x: 0.1, y: 0, width: 0.5, height: 1 }, uiElementType: "button", targetDescription: "d" }],
    ["an unreadable crop reads as uncropped", { crop_rect: { x: "0", y: 0, width: 1, height: 1 } }, {}],
    ["a null crop reads as uncropped", { crop_rect: null }, {}],
    ["hints of another type are dropped", { ui_element_type: 3, target_description: null }, {}],
    ["list entries that are no text are dropped", { actions: ["a", 2, null, "b"] }, { actions: ["a", "b"] }],
    [
      "annotations that cannot be drawn are dropped, the rest kept as stored",
      {
        annotations: [
          { id: "ok", type: "arrow", x: 0, y: 0, endX: 5, endY: 5, color: "#000", strokeWidth: 2 },
          { id: "no-type", x: 0, y: 0 },
          { id: "bad-kind", type: "star", x: 0, y: 0 },
          { id: "no-size", type: "rect", x: 0, y: 0, color: "#000" },
          { type: "blur", x: 1, y: 1, width: 2, height: 2 },
          "text",
        ],
      },
      { annotations: [{ id: "ok", type: "arrow", x: 0, y: 0, endX: 5, endY: 5, color: "#000", strokeWidth: 2 }, { id: expect.any(String), type: "blur", x: 1, y: 1, width: 2, height: 2 }] },
    ],
  ])("%s", (_case, change, expected) => {
    expect(firstStep({ ...storedStep, ...change })).toEqual({ ...readStep, ...expected });
  });

  // Each record lacks (or holds an unusable) member that the drawing has a fallback for.
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["a rect without colour", { type: "rect", x: 1, y: 2, width: 3, height: 4 }, { color: "#FF0000" }],
    ["an arrow without its end", { type: "arrow", x: 5, y: 6, color: "#00CC00" }, { endX: 5, endY: 6 }],
    ["an arrow with half an end", { type: "arrow", x: 5, y: 6, endX: 9, color: "#00CC00" }, { endX: 9, endY: 6 }],
    ["a highlight without colour", { type: "highlight", x: 0, y: 0, width: 8, height: 8 }, { color: "#FFCC00" }],
    ["a callout without number", { type: "callout", x: 0, y: 0, color: "#000000" }, { number: 1 }],
    ["a callout whose number is text", { type: "callout", x: 0, y: 0, number: "2", color: "#000000" }, { number: 1 }],
    ["a callout without colour", { type: "callout", x: 0, y: 0, number: 4 }, { color: "#FF0000" }],
    ["a text without fontSize", { type: "text", x: 0, y: 0, text: "Hi", color: "#000000", fontFamily: "Arial" }, { fontSize: 16 }],
    ["a text without fontFamily", { type: "text", x: 0, y: 0, text: "Hi", color: "#000000", fontSize: 20 }, { fontFamily: "sans-serif" }],
    ["a text without its text", { type: "text", x: 0, y: 0, color: "#000000", fontSize: 20, fontFamily: "Arial" }, { text: "" }],
    ["a text without colour", { type: "text", x: 0, y: 0, text: "Hi", fontSize: 20, fontFamily: "Arial" }, { color: "#FF0000" }],
  ])("keeps %s with the default", (_case, stored, filled) => {
    const annotations = firstStep({ ...storedStep, annotations: [{ id: "a", ...stored }] }).annotations;
    expect(annotations).toEqual([{ id: "a", ...stored, ...filled }]);
    expect(warn).toHaveBeenCalled();
  });

  it("numbers callouts without a number after the highest in the list", () => {
    const annotations = firstStep({
      ...storedStep,
      annotations: [
        { id: "a", type: "callout", x: 0, y: 0, color: "#000000" },
        { id: "b", type: "callout", x: 0, y: 0, number: 3, color: "#000000" },
        { id: "c", type: "callout", x: 0, y: 0, color: "#000000" },
      ],
    }).annotations;
    expect(annotations.map((a) => (a.type === "callout" ? a.number : null))).toEqual([4, 3, 5]);
  });

  it("gives an annotation without an id a fresh annotation id", () => {
    const [annotation] = firstStep({ ...storedStep, annotations: [{ type: "blur", x: 0, y: 0, width: 2, height: 2 }] }).annotations;
    expect(annotation.id).toMatch(/^ann_[0-9a-f-]{36}$/);
  });

  it.each([["missing", undefined], ["null", null], ["empty", ""], ["a number", 7]])("gives a step whose id is %s a fresh id each reading", (_case, id) => {
    const stored = { ...storedStep, id };
    const first = firstStep(stored).id;
    expect(first).toMatch(/^[0-9a-f-]{36}$/);
    expect(firstStep(stored).id).not.toBe(first);
  });
});

describe("reading a stored document", () => {
  it.each<[string, unknown, { title: string; chapterTitles: string[]; stepCounts: number[] }]>([
    ["a chapter without members", { chapters: [{}] }, { title: "", chapterTitles: [""], stepCounts: [0] }],
    ["chapters and steps that are no records are dropped", { meta: { title: "T" }, chapters: [null, 3, { chapter_title: "kept", steps: [null, "x", storedStep] }] }, { title: "T", chapterTitles: ["kept"], stepCounts: [1] }],
    ["steps that are no list", { chapters: [{ chapter_title: "c", steps: { 0: storedStep } }] }, { title: "", chapterTitles: ["c"], stepCounts: [0] }],
    ["a title that is no text", { meta: { title: 42 }, chapters: [] }, { title: "", chapterTitles: [], stepCounts: [] }],
    ["no meta at all", { chapters: [] }, { title: "", chapterTitles: [], stepCounts: [] }],
  ])("opens %s", (_case, document, expected) => {
    const manual = readManual(document);
    expect(manual.title).toBe(expected.title);
    expect(manual.chapters.map((c) => c.chapterTitle)).toEqual(expected.chapterTitles);
    expect(manual.chapters.map((c) => c.steps.length)).toEqual(expected.stepCounts);
    for (const chapter of manual.chapters) expect(chapter.id).toBeTruthy();
  });

  it.each<[string, unknown, number]>([
    ["a document as this version writes it", documentWith(storedStep), 0],
    ["an older document without the members added since", documentWith({ id: "s1", step_title: "T", goal: "G", image_id: "i" }), 0],
    ["a goal of another type", documentWith({ ...storedStep, goal: 42 }), 1],
    ["a list entry, an annotation and a crop it cannot use", documentWith({ ...storedStep, notes: ["n", 7], annotations: [{ type: "star", x: 0, y: 0 }], crop_rect: { x: "0" } }), 3],
    ["an annotation whose colour is no text", documentWith({ ...storedStep, annotations: [{ id: "r", type: "rect", x: 0, y: 0, width: 1, height: 1, color: 5 }] }), 1],
    ["a step and a chapter that are no records", { meta: { title: "M" }, chapters: [null, { chapter_title: "C", steps: ["x"] }] }, 2],
    ["a title that is no text", { meta: { title: ["M"] }, chapters: [] }, 1],
  ])("counts what it leaves out of %s", (_case, document, leftOut) => {
    expect(readManualLeavingOut(document).leftOut).toBe(leftOut);
  });

  it.each([["no chapters", { meta: { title: "T" } }], ["chapters that are no list", { chapters: {} }], ["no object", [1, 2]], ["null", null]])(
    "refuses a document with %s with one message",
    (_case, document) => {
      expect(() => readManual(document)).toThrow(new ProjectFileError(NO_CHAPTERS_MESSAGE, NO_CHAPTERS_KEY));
    },
  );

  // Large texts take a while to parse on a busy machine; the check waits for the result, not a time.
  it("keeps a title of 30 MB with the rest of the manual", { timeout: 60000 }, () => {
    const title = "x".repeat(30 * 1024 * 1024);
    const manual = readManual({ meta: { title }, chapters: [{ chapter_title: "C", steps: [storedStep] }] });
    expect(manual.title.length).toBe(title.length);
    expect(manual.chapters[0].steps[0]).toEqual(readStep);
  });

  it("reads the app state of an autosave with a long folder as it stands", () => {
    const folder = `/tmp/${"d".repeat(150_000)}/Quorvalent/session_1/screenshots`;
    const stored = parseStoredAutosave(
      JSON.stringify({ project_data: { meta: { title: "T" }, chapters: [] }, app_state: { session_id: "session_1", screenshot_dir: folder, video_filename: "a.mp4" } }),
    );
    expect(readAutosaveAppState(stored)).toMatchObject({ session_id: "session_1", screenshot_dir: folder, video_filename: "a.mp4" });
  });

  it("refuses a document larger than any the page writes before parsing it", { timeout: 60000 }, () => {
    const text = `{"chapters":[],"pad":"${"x".repeat(MAX_DOCUMENT_LENGTH)}"}`;
    expect(() => parseStoredJson(text)).toThrow(new ProjectFileError(`${UNREADABLE_PROJECT_MESSAGE}: the document is larger than ${MAX_DOCUMENT_LENGTH} characters`));
    expect(() => readProjectIndex(text)).toThrow(ProjectFileError);
  });

  it("refuses a text that is no JSON with the reason", () => {
    expect(() => parseStoredJson('{"chapters":')).toThrow(ProjectFileError);
  });
});

describe("reading the project index", () => {
  it("keeps other members, drops entries without an id and fills the rest", () => {
    const index = readProjectIndex(
      JSON.stringify({
        version: 2,
        projects: [
          { id: "a", title: "A", video_filename: "a.mp4", chapter_count: 1, step_count: 2, created_at: "t1", updated_at: "t2", pinned: true },
          { title: "no id" },
          "junk",
          { id: "b", chapter_count: "3", step_count: -1 },
        ],
      }),
    );
    expect(index).toEqual({
      version: 2,
      projects: [
        { id: "a", title: "A", video_filename: "a.mp4", chapter_count: 1, step_count: 2, created_at: "t1", updated_at: "t2", pinned: true },
        { id: "b", title: "", video_filename: "", chapter_count: 0, step_count: 0, created_at: "", updated_at: "" },
      ],
    });
  });

  it.each([["{}"], ['{"projects":null}'], ["[]"]])("reads %s as an empty list", (text) => {
    expect(readProjectIndex(text).projects).toEqual([]);
  });

  it("rejects a text that is no JSON", () => {
    expect(() => readProjectIndex("{")).toThrow(SyntaxError);
  });
});
