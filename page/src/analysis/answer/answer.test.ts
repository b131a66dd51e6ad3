import { describe, expect, it } from "vitest";
import { JsonRepairError } from "../proxy/retry";
import { MAX_FIELD_CHARS, MAX_STEPS } from "./answerLimits";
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
    expect(() => parseAiJson("}{")).toThrow(
      new JsonRepairError(UNPARSEABLE_ANSWER, { key: "analysis.errors.unreadableAnswer" }),
    );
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

describe("normalizeManualStructure within its limits", () => {
  const long = "x".repeat(MAX_FIELD_CHARS + 1);
  const full = "x".repeat(MAX_FIELD_CHARS);
  const chapterOf = (steps: unknown[], extra: Record<string, unknown> = {}) => ({ title: "T", chapters: [{ ...extra, steps }] });
  const fieldTooLong = { key: "analysis.errors.fieldTooLong", values: { limit: MAX_FIELD_CHARS } };

  it.each<[string, unknown, unknown]>([
    ["501 steps over two chapters", { title: "T", chapters: [{ steps: Array(300).fill({}) }, { steps: Array(201).fill({}) }] }, {
      key: "analysis.errors.tooManySteps",
      values: { count: 501, limit: MAX_STEPS },
    }],
    ["a long title", { title: long, chapters: [{ steps: [{}] }] }, fieldTooLong],
    ["a long chapter title", chapterOf([{}], { chapterTitle: long }), fieldTooLong],
    ["a long chapter goal", chapterOf([{}], { chapterGoal: long }), fieldTooLong],
    ["a long step title", chapterOf([{ stepTitle: long }]), fieldTooLong],
    ["a long goal", chapterOf([{ goal: long }]), fieldTooLong],
    ["one long action among short ones", chapterOf([{ actions: ["a", long] }]), fieldTooLong],
    ["a long note", chapterOf([{ notes: [long] }]), fieldTooLong],
    ["a long image id", chapterOf([{ imageId: long }]), fieldTooLong],
    ["a long image time", chapterOf([{ imageTime: long }]), fieldTooLong],
    ["a long target description", chapterOf([{ targetDescription: long }]), fieldTooLong],
    ["a long element type", chapterOf([{ uiElementType: long }]), fieldTooLong],
  ])("refuses %s with the catalogue's fault", (_, value, fault) => {
    let thrown: unknown;
    try {
      normalizeManualStructure(value);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(JsonRepairError);
    expect((thrown as JsonRepairError).fault).toEqual(fault);
  });

  it("takes 500 steps and texts of exactly the limit", () => {
    const step = { stepTitle: full, goal: full, actions: [full], notes: [full], targetDescription: full };
    const result = normalizeManualStructure({ title: full, chapters: [{ chapterTitle: full, steps: Array(MAX_STEPS).fill(step) }] });
    expect(result.chapters[0].steps).toHaveLength(MAX_STEPS);
    expect(result.chapters[0].steps[0].notes[0]).toHaveLength(MAX_FIELD_CHARS);
  });
});
