import { describe, expect, it } from "vitest";
import type { Chapter, Step } from "@/model/manual";
import metaGolden from "./golden/meta.json?raw";
import projectGolden from "./golden/project.json?raw";
import autosaveGolden from "./golden/temp_edit.json?raw";
import {
  buildAutosaveDocument,
  buildIndexEntry,
  buildProjectDocument,
  buildProjectMetadata,
  collectImageEntries,
  type ManualSnapshot,
  toJsonText,
} from "./projectFormats";
import { parseStoredAutosave, parseStoredJson, readAutosaveAppState, readManual, readProjectIndex, readVideoInfo } from "./savedReaders";

const chapters: Chapter[] = [
  {
    id: "ch-1",
    chapterTitle: "ログイン",
    chapterGoal: "Sign in",
    steps: [
      {
        id: "st-1",
        stepTitle: "「送信」を押す",
        goal: 'Send the "form"',
        actions: ["Click Send", "Wait"],
        notes: [],
        imageId: "img_0001",
        imageTime: "00:12",
        isManual: false,
        candidateImageIds: ["img_0001_c1", "img_0001_c2"],
        annotations: [
          { id: "a1", type: "rect", x: 10, y: 20.5, width: -30, height: 40, color: "#FF0000", strokeWidth: 3 },
          { id: "a2", type: "text", x: 1, y: 2, text: "ここ", color: "#000000", fontSize: 16, fontFamily: "メイリオ" },
        ],
        cropRect: { x: 0.125, y: 0, width: 0.5, height: 0.75 },
        uiElementType: "button",
        targetDescription: "the Send button",
      },
      {
        id: "st-2",
        stepTitle: "",
        goal: "",
        actions: [],
        notes: ["note"],
        imageId: "img_0001_c1",
        imageTime: "00:13",
        isManual: true,
        candidateImageIds: [],
        annotations: [],
      },
    ],
  },
  { id: "ch-2", chapterTitle: "", chapterGoal: "", steps: [] },
];

const snapshot: ManualSnapshot = {
  title: "手順書 v2",
  chapters,
  video: { filename: "rec.mp4", filePath: "/v/rec.mp4", durationSec: 61.25, resolution: "1920x1080", codec: "H.264", fileSize: 123 },
  trimStartSec: 12.5,
  trimEndSec: 60,
};
const at = new Date(Date.UTC(2025, 0, 31, 9, 5, 7, 123));
const folder = "/tmp/q/Quorvalent/session_1738314307000/screenshots";

describe("the stored documents", () => {
  it("writes project.json and meta.json byte for byte and reads the manual back", () => {
    const metadata = buildProjectMetadata(snapshot, at);
    const projectText = toJsonText(buildProjectDocument(snapshot, metadata));
    expect(projectText).toBe(projectGolden);
    expect(toJsonText(metadata)).toBe(metaGolden);

    const stored = JSON.parse(projectText);
    expect(readManual(stored)).toEqual({ title: snapshot.title, chapters });
    expect(readVideoInfo(stored)).toEqual({
      filename: "rec.mp4",
      duration_sec: 61.25,
      resolution: "1920x1080",
      trim_start_sec: 12.5,
      trim_end_sec: 60,
    });
  });

  it("writes temp_edit.json of a never-saved manual without title or video, nulls written out", () => {
    const untitled = { ...snapshot, title: "", video: null };
    const document = buildAutosaveDocument(untitled, { currentProjectId: null, sessionId: "session_1738314307000", screenshotDir: folder }, at);
    const text = toJsonText(document);
    expect(text).toBe(autosaveGolden);
    const stored = JSON.parse(text);
    expect(readManual(stored.project_data)).toEqual({ title: "", chapters });
    expect(readAutosaveAppState(stored)).toEqual(document.app_state);
  });

  it.each<[string, Partial<Step>, string[]]>([
    ["uncropped, no hints", { cropRect: undefined, uiElementType: undefined, targetDescription: undefined }, []],
    ["crop and hints without value", { cropRect: null as never, uiElementType: null as never }, []],
    ["crop only", { cropRect: { x: 0, y: 0, width: 1, height: 1 } }, ["crop_rect"]],
    ["hint only", { uiElementType: "input" }, ["ui_element_type"]],
  ])("leaves out the optional members of a step: %s", (_case, change, present) => {
    const step = { ...chapters[0].steps[1], ...change };
    const written = JSON.parse(toJsonText(buildProjectDocument({ ...snapshot, chapters: [{ ...chapters[1], steps: [step] }] }, buildProjectMetadata(snapshot, at))));
    const keys = Object.keys(written.chapters[0].steps[0]);
    expect(keys.filter((key) => ["crop_rect", "ui_element_type", "target_description"].includes(key))).toEqual(present);
  });

  it("lists an empty title as Untitled in the index while the document keeps it empty", () => {
    const untitled = { ...snapshot, title: "", video: null };
    expect(buildIndexEntry("p-1", untitled, "2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z")).toEqual({
      id: "p-1",
      title: "Untitled",
      video_filename: "",
      chapter_count: 2,
      step_count: 2,
      created_at: "2025-01-01T00:00:00.000Z",
      updated_at: "2025-01-02T00:00:00.000Z",
    });
    expect(buildProjectDocument(untitled, buildProjectMetadata(untitled, at)).meta).toEqual({ title: "" });
  });
});

describe("long texts through the stored documents", () => {
  const [first] = chapters;
  const [step] = first.steps;
  const withStep = (change: Partial<Step>): ManualSnapshot => ({ ...snapshot, chapters: [{ ...first, steps: [{ ...step, ...change }] }, chapters[1]] });
  const annotated = (text: string): Partial<Step> => ({ annotations: [step.annotations[0], { ...step.annotations[1], text } as Step["annotations"][number]] });
  const fields: [string, (long: string) => ManualSnapshot][] = [
    ["the manual title", (long) => ({ ...snapshot, title: long })],
    ["a chapter title", (long) => ({ ...snapshot, chapters: [{ ...first, chapterTitle: long }, chapters[1]] })],
    ["a step title", (long) => withStep({ stepTitle: long })],
    ["a goal", (long) => withStep({ goal: long })],
    ["an action", (long) => withStep({ actions: ["Click Send", long] })],
    ["a note", (long) => withStep({ notes: [long] })],
    ["an annotation text", (long) => withStep(annotated(long))],
  ];
  // Mixed scripts, so that a cut by characters or by UTF-8 bytes would show.
  const longText = (length: number) => "手順のテキスト😀 text ".repeat(Math.ceil(length / 16)).slice(0, length);
  const cases = [150_000, 2_000_000].flatMap((length) => fields.map(([name, make]) => [name, length, make] as const));

  it.each(cases)("%s of %i characters comes back unchanged from the project and the autosave", { timeout: 60000 }, (_name, length, make) => {
    const long = longText(length);
    const written = make(long);
    const expected = { title: written.title, chapters: written.chapters };

    const project = toJsonText(buildProjectDocument(written, buildProjectMetadata(written, at)));
    expect(readManual(parseStoredJson(project))).toEqual(expected);

    const autosave = toJsonText(buildAutosaveDocument(written, { currentProjectId: "p-1", sessionId: "s", screenshotDir: folder }, at));
    expect(readManual(parseStoredAutosave(autosave)?.project_data)).toEqual(expected);

    const index = toJsonText({ projects: [buildIndexEntry("p-1", written, "t1", "t2")] });
    expect(readProjectIndex(index).projects[0].title).toBe(written.title);
  });
});

describe("the images of a save", () => {
  const step = (imageId: string, candidateImageIds: string[] = []): Step => ({ ...chapters[0].steps[1], imageId, candidateImageIds });
  const manual = (...steps: Step[][]): Chapter[] => steps.map((s, i) => ({ id: `c${i}`, chapterTitle: "", chapterGoal: "", steps: s }));

  it.each<[string, Chapter[], [string, boolean][]]>([
    ["a step's image, then its candidates", manual([step("a", ["a_c1", "a_c2"])]), [["a", false], ["a_c1", true], ["a_c2", true]]],
    ["two steps sharing an image", manual([step("a")], [step("a")]), [["a", false]]],
    ["an image first met as a candidate stays one", manual([step("a", ["b"]), step("b", ["a"])]), [["a", false], ["b", true]]],
    ["steps without image and empty candidate ids", manual([step("", ["", "c"])]), [["c", true]]],
    ["no steps", manual([]), []],
  ])("%s", (_case, input, expected) => {
    const entries = collectImageEntries(input, "C:\\shots");
    expect(entries.map((e) => [e.image_id, e.is_candidate])).toEqual(expected);
    for (const entry of entries) expect(entry.source_path).toBe(`C:\\shots/${entry.image_id}.png`);
  });
});
