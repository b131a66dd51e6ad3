import { beforeEach, describe, expect, it, vi } from "vitest";
import { JsonRepairError } from "../proxy/retry";
import { answerImageIds } from "./answerImageIds";
import { MAX_FIELD_CHARS, MAX_LIST_ENTRIES, MAX_REPAIR_CHARS, MAX_STEPS } from "./answerLimits";
import { normalizeAnswer } from "./normalizeManual";
import { parseAiJson, stripCodeFences, UNPARSEABLE_ANSWER } from "./parseAiJson";
import { repairOffThread } from "./repairOffThread";

vi.mock("./repairOffThread", async (original) => {
  const actual = await original<typeof import("./repairOffThread")>();
  return { repairOffThread: vi.fn(actual.repairOffThread) };
});

const normalizeManualStructure = (value: unknown) => normalizeAnswer(value).manual;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const manual = { title: "T", chapters: [{ chapterTitle: "C", steps: [{ stepTitle: "S" }] }] };
const bare = JSON.stringify(manual);
const fence = "```";

// What was cut or replaced goes to the log; the tests that care read it.
beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));

describe("parseAiJson", () => {
  beforeEach(() => vi.mocked(repairOffThread).mockClear());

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
  ])("%s", async (_, text, expected) => {
    expect(await parseAiJson(text)).toEqual(expected);
  });

  it("gives up on a text nothing can repair after one repair", async () => {
    await expect(parseAiJson("}{")).rejects.toMatchObject({
      message: UNPARSEABLE_ANSWER,
      fault: { key: "analysis.errors.unreadableAnswer" },
    });
    expect(repairOffThread).toHaveBeenCalledTimes(1);
  });

  // A manual of long notes, cut short as a model's output limit cuts it.
  const cutShort = (chars: number) => {
    const note = "ボタンを押して次の画面に進みます。".repeat(200);
    const steps = Array.from({ length: Math.ceil(chars / note.length) }, (_, n) => ({ stepTitle: `S${n}`, notes: [note] }));
    return JSON.stringify({ title: "T", chapters: [{ steps }] }).slice(0, chars);
  };

  it.each<[string, "parsed" | "repaired" | "refused", () => string]>([
    ["a fenced answer past the repair's bound", "parsed", () => `${fence}json\n${JSON.stringify({ title: "x".repeat(MAX_REPAIR_CHARS) })}\n${fence}`],
    ["a cut-short answer at the bound", "repaired", () => cutShort(MAX_REPAIR_CHARS)],
    ["a cut-short answer one character past it", "refused", () => cutShort(MAX_REPAIR_CHARS + 1)],
  ])("%s is %s", async (_, outcome, text) => {
    const parsing = parseAiJson(text());
    if (outcome === "refused") await expect(parsing).rejects.toBeInstanceOf(JsonRepairError);
    else await expect(parsing).resolves.toHaveProperty("title");
    expect(repairOffThread).toHaveBeenCalledTimes(outcome === "repaired" ? 1 : 0);
    // The repair of half a MiB takes seconds on a loaded machine; the limit only catches a hang.
  }, 60_000);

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
  const firstStep = (value: unknown) => normalizeManualStructure(value).chapters[0].steps[0];

  it("refuses 501 steps over two chapters with the catalogue's fault", () => {
    const value = { title: "T", chapters: [{ steps: Array(300).fill({}) }, { steps: Array(201).fill({}) }] };
    expect(() => normalizeManualStructure(value)).toThrow(
      expect.objectContaining({ fault: { key: "analysis.errors.tooManySteps", values: { count: 501, limit: MAX_STEPS } } }),
    );
  });

  it.each<[string, unknown, (result: ReturnType<typeof normalizeManualStructure>) => unknown]>([
    ["the title", { title: long, chapters: [{ steps: [{}] }] }, (result) => result.title],
    ["a chapter title", chapterOf([{}], { chapterTitle: long }), (result) => result.chapters[0].chapterTitle],
    ["a chapter goal", chapterOf([{}], { chapterGoal: long }), (result) => result.chapters[0].chapterGoal],
    ["a step title", chapterOf([{ stepTitle: long }]), (result) => result.chapters[0].steps[0].stepTitle],
    ["a goal", chapterOf([{ goal: long }]), (result) => result.chapters[0].steps[0].goal],
    ["one action among short ones", chapterOf([{ actions: ["a", long] }]), (result) => result.chapters[0].steps[0].actions[1]],
    ["a note", chapterOf([{ notes: [long] }]), (result) => result.chapters[0].steps[0].notes[0]],
    ["an image time", chapterOf([{ imageTime: long }]), (result) => result.chapters[0].steps[0].imageTime],
    ["a target description", chapterOf([{ targetDescription: long }]), (result) => result.chapters[0].steps[0].targetDescription],
    ["an element type", chapterOf([{ uiElementType: long }]), (result) => result.chapters[0].steps[0].uiElementType],
  ])("cuts %s at the limit, names it in the log and goes on", (_, value, field) => {
    expect(field(normalizeManualStructure(value))).toBe(full);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining(`${MAX_FIELD_CHARS + 1} characters`));
  });

  it.each<[string, string, string]>([
    ["a pair across the limit", "x".repeat(MAX_FIELD_CHARS - 1) + "😀x", "x".repeat(MAX_FIELD_CHARS - 1)],
    ["a pair just inside it", "x".repeat(MAX_FIELD_CHARS - 2) + "😀x", "x".repeat(MAX_FIELD_CHARS - 2) + "😀"],
  ])("never cuts inside a surrogate pair: %s", (_, note, kept) => {
    expect(firstStep(chapterOf([{ notes: [note] }])).notes).toEqual([kept]);
  });

  it("cuts the actions, the notes and the candidate ids of a step to their first strings", () => {
    const many = (prefix: string) => [1, ...Array.from({ length: MAX_LIST_ENTRIES + 5 }, (_, n) => `${prefix}${n}`)];
    const step = firstStep(chapterOf([{ actions: many("a"), notes: many("n"), candidateImageIds: many("c") }]));
    expect(step.actions).toEqual(many("a").slice(1, MAX_LIST_ENTRIES + 1));
    expect(step.notes).toHaveLength(MAX_LIST_ENTRIES);
    expect(step.candidateImageIds).toHaveLength(MAX_LIST_ENTRIES);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining(`step 1 of chapter 1, actions: ${MAX_LIST_ENTRIES + 5} entries`));
  });

  it("takes 500 steps and texts and lists of exactly the limit without a word in the log", () => {
    const list = Array(MAX_LIST_ENTRIES).fill(full);
    const step = { stepTitle: full, goal: full, actions: list, notes: list, targetDescription: full };
    const result = normalizeManualStructure({ title: full, chapters: [{ chapterTitle: full, steps: Array(MAX_STEPS).fill(step) }] });
    expect(result.chapters[0].steps).toHaveLength(MAX_STEPS);
    expect(result.chapters[0].steps[0].notes).toEqual(list);
    expect(console.warn).not.toHaveBeenCalled();
  });
});

describe("image ids of the answer", () => {
  const long = "画".repeat(67);
  it.each<[string, unknown[], string[]]>([
    ["the answer's own ids", ["img_0001", "img_0002"], ["img_0001", "img_0002"]],
    ["valid ids in other scripts", ["スクリーン画像１２", "Ünïcødé", "Ⅻ-²"], ["スクリーン画像１２", "Ünïcødé", "Ⅻ-²"]],
    ["a way out of the folder", ["img_0001", "../../x"], ["img_0001", "img_0002"]],
    ["an empty id", [""], ["img_0001"]],
    ["characters the host refuses", ["a.b", "a b", "😀", "・"], ["img_0001", "img_0002", "img_0003", "img_0004"]],
    ["an id too long for a file name", [long, long.slice(1)], ["img_0001", long.slice(1)]],
    ["the form of a candidate", ["img_0001_c1"], ["img_0001"]],
    ["no id, or one of another type", [undefined, 7, null], ["img_0001", "img_0002", "img_0003"]],
    ["a repeat of an earlier step's id", ["a", "b", "a"], ["a", "b", "img_0003"]],
    ["default numbers that later steps hold", ["../x", "img_0001", "img_0002", ""], ["img_0003", "img_0001", "img_0002", "img_0004"]],
  ])("%s", (_, given, ids) => {
    expect(answerImageIds(given).ids).toEqual(ids);
  });

  it("gives the steps of the manual their ids through all chapters and logs each replaced one", () => {
    const result = normalizeManualStructure({ title: "T", chapters: [{ steps: [{ imageId: "x" }, {}] }, { steps: [{ imageId: "x" }] }] });
    expect(result.chapters.flatMap((chapter) => chapter.steps.map((step) => step.imageId))).toEqual(["x", "img_0002", "img_0003"]);
    expect(console.warn).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining('step 3: "x" → img_0003'));
  });
});
