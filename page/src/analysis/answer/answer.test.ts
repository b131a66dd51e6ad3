import { describe, expect, it } from "vitest";
import { JsonRepairError } from "../proxy/retry";
import { normalizeManualStructure } from "./normalizeManual";
import { parseAiJson, stripCodeFences, UNPARSEABLE_ANSWER } from "./parseAiJson";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const manual = { title: "T", chapters: [{ chapterTitle: "C", steps: [{ stepTitle: "S" }] }] };
const bare = JSON.stringify(manual);
const fence = "```";

describe("parseAiJson", () => {
  it.each<[string, string, unknown]>([
    ["bare JSON", bare, manual],
    ["a json fence", `${fence}json\n${bare}\n${fence}`, manual],
    ["a fence without a word, blanks after the closing one", `\n${fence}\n${bare}\n${fence}  \n`, manual],
    ["trailing commas", '{"title": "T", "chapters": [1, 2,],}', { title: "T", chapters: [1, 2] }],
    ["truncated JSON", '{"title": "T", "chapters": [{"chapterTitle": "C", "steps": [{"stepTitle": "S', {
      title: "T",
      chapters: [{ chapterTitle: "C", steps: [{ stepTitle: "S" }] }],
    }],
    ["a control character inside a string", `${fence}json\n{"title": "A\u0001B"}\n${fence}`, { title: "AB" }],
    ["text that repair makes a string", "just words", "just words"],
  ])("%s", (_, text, expected) => {
    expect(parseAiJson(text)).toEqual(expected);
  });

  it("gives up on a text nothing can repair", () => {
    expect(() => parseAiJson("}{")).toThrow(new JsonRepairError(UNPARSEABLE_ANSWER));
  });

  it("strips fences and control characters but keeps tabs and line breaks", () => {
    expect(stripCodeFences(`${fence}json  \n{"a":\t"x\u007f\u0008y"\r\n}\n${fence}\n`)).toBe('{"a":\t"xy"\r\n}');
  });
});

describe("normalizeManualStructure", () => {
  it("fills every default of a chapter that holds only an empty step", () => {
    const result = normalizeManualStructure({ title: "T", chapters: [{ steps: [{}] }] });
    const [chapter] = result.chapters;
    expect(chapter).toEqual({ id: expect.stringMatching(UUID), chapterTitle: "チャプター 1", chapterGoal: "", steps: [expect.anything()] });
    expect(chapter.steps[0]).toStrictEqual({
      id: expect.stringMatching(UUID),
      stepTitle: "ステップ 1",
      goal: "",
      actions: [],
      notes: [],
      imageId: "img_0001",
      imageTime: "00:00",
      isManual: false,
      candidateImageIds: [],
      annotations: [],
    });
    expect(Object.keys(chapter)).toEqual(["id", "chapterTitle", "chapterGoal", "steps"]);
  });

  it("numbers default image ids through the manual and default titles within each chapter", () => {
    const result = normalizeManualStructure({ title: "T", chapters: [{ steps: [{}, {}] }, { steps: [{}, {}] }] });
    const steps = result.chapters.flatMap((chapter) => chapter.steps);
    expect(steps.map((step) => step.imageId)).toEqual(["img_0001", "img_0002", "img_0003", "img_0004"]);
    expect(steps.map((step) => step.stepTitle)).toEqual(["ステップ 1", "ステップ 2", "ステップ 1", "ステップ 2"]);
    expect(new Set([...steps.map((step) => step.id), ...result.chapters.map((c) => c.id)]).size).toBe(6);
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["actions as one string", { actions: "クリック" }, { actions: [] }],
    ["mixed actions", { actions: ["a", 1, null, ""] }, { actions: ["a", ""] }],
    ["notes as an object", { notes: { a: "b" } }, { notes: [] }],
    ["isManual as the string false", { isManual: "false" }, { isManual: false }],
    ["isManual true", { isManual: true }, { isManual: true }],
    ["imageTime as a number", { imageTime: 15 }, { imageTime: "00:00" }],
    ["imageId as a number", { imageId: 7 }, { imageId: "img_0001" }],
    ["an empty imageId", { imageId: "" }, { imageId: "" }],
    ["untrimmed text", { stepTitle: "  S  ", goal: " g" }, { stepTitle: "  S  ", goal: " g" }],
    ["hints as strings", { uiElementType: "spaceship", targetDescription: "" }, { uiElementType: "spaceship", targetDescription: "" }],
    ["hints of other types", { uiElementType: 3, targetDescription: null }, {}],
    ["a copied review step", { id: "old", annotations: [{ x: 1 }], candidateImageIds: ["img_0001_c1", 2] }, {
      annotations: [],
      candidateImageIds: ["img_0001_c1"],
    }],
  ])("step with %s", (_, raw, expected) => {
    const [step] = normalizeManualStructure({ title: "T", chapters: [{ steps: [raw] }] }).chapters[0].steps;
    expect(step).toMatchObject(expected);
    expect(step.id).toMatch(UUID);
    if (!("uiElementType" in expected)) expect(step).not.toHaveProperty("uiElementType");
    if (!("targetDescription" in expected)) expect(step).not.toHaveProperty("targetDescription");
  });

  it.each<[string, unknown, string]>([
    ["null", null, "解析結果がオブジェクトではありません"],
    ["a string", "manual", "解析結果がオブジェクトではありません"],
    ["zero", 0, "解析結果がオブジェクトではありません"],
    ["an array", [1], "解析結果にタイトルがありません"],
    ["no title", { chapters: [] }, "解析結果にタイトルがありません"],
    ["an empty title", { title: "", chapters: [{ steps: [{}] }] }, "解析結果にタイトルがありません"],
    ["a title as a number", { title: 1, chapters: [{ steps: [{}] }] }, "解析結果にタイトルがありません"],
    ["no chapters", { title: "T", chapters: [] }, "解析結果にチャプターがありません"],
    ["chapters as an object", { title: "T", chapters: {} }, "解析結果にチャプターがありません"],
    ["a chapter as null", { title: "T", chapters: [{ steps: [{}] }, null] }, "チャプター2がオブジェクトではありません"],
    ["a named chapter without steps", { title: "T", chapters: [{ chapterTitle: "準備", steps: [] }] }, "チャプター「準備」にステップがありません"],
    ["a third chapter without title or steps", { title: "T", chapters: [{ steps: [{}] }, { steps: [{}] }, {}] }, "チャプター「チャプター 3」にステップがありません"],
    ["a step as a number", { title: "T", chapters: [{ chapterTitle: "準備", steps: [{}, 5] }] }, "チャプター「準備」のステップ2がオブジェクトではありません"],
  ])("refuses %s", (_, value, message) => {
    expect(() => normalizeManualStructure(value)).toThrow(new JsonRepairError(message));
  });

  it("ignores members it does not know and keeps the title as it is", () => {
    const result = normalizeManualStructure({ title: " T ", extra: 1, chapters: [{ id: "x", steps: [{}] }] });
    expect(Object.keys(result)).toEqual(["title", "chapters"]);
    expect(result.title).toBe(" T ");
    expect(result.chapters[0].id).not.toBe("x");
  });
});
