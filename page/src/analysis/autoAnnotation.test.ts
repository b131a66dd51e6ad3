import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Annotation } from "@/model/annotation";
import { type AnnotationSettings, defaultSettings } from "@/model/settings";
import { createStep, type Step } from "@/model/manual";
import { header, installNodeHost, proxyRequests, Standin, type StandinScript, withFakeTime } from "@/test/standinHost";
import { estimateTextWidth } from "./autoAnnotate/labelText";
import type { Detection, PixelBox } from "./autoAnnotate/visionBoxes";
import { VISION_RESPONSE_SCHEMA, visionSystemInstruction } from "./autoAnnotate/visionRequest";
import { type AutoAnnotationResult, autoAnnotateStep, buildAutoAnnotations, type PreviousStepContext } from "./autoAnnotation";
import { SAFETY_SETTINGS } from "./proxy/generate";

const GENERATE = "/api/ai/gemini/generate";
const folder = mkdtempSync(join(tmpdir(), "qv-annotate-"));
const shot = (name: string) => join(folder, `${name}.png`);

let standin: Standin;
let host: ReturnType<typeof installNodeHost>;
let session: string;

// Screenshots made by FFmpeg, as the host makes them; set-up has room for a busy machine.
beforeAll(async () => {
  writeFileSync(shot("short"), new Uint8Array(23));
  for (const [name, size] of [["img_0001", "1920x1080"], ["img_0002", "1280x720"]]) {
    execFileSync("ffmpeg", ["-loglevel", "error", "-y", "-f", "lavfi", "-i", `testsrc=size=${size}`, "-frames:v", "1", shot(name)]);
  }
  standin = await Standin.start();
});
afterAll(() => standin.stop());
beforeEach(async () => {
  session = await standin.openSession();
  host = installNodeHost();
  // No canvas in jsdom: captions are measured by the estimate, 0.6 of the size a character.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => vi.useRealTimers());

const settings = (change: Partial<AnnotationSettings> = {}): AnnotationSettings => ({ ...defaultSettings().annotation, ...change });
const step = (change: Partial<Step> = {}): Step => ({
  ...createStep(),
  stepTitle: "保存",
  actions: ["「保存」ボタンをクリックします", "確認します"],
  uiElementType: "button",
  targetDescription: "ダイアログ右下の保存ボタン",
  ...change,
});

function annotateOne(
  options: { path?: string; step?: Step; settings?: AnnotationSettings; previous?: PreviousStepContext | null; signal?: AbortSignal } = {},
): Promise<AutoAnnotationResult | null> {
  const signal = options.signal ?? new AbortController().signal;
  return withFakeTime(
    host,
    autoAnnotateStep(options.path ?? shot("img_0001"), options.step ?? step(), options.settings ?? settings(), standin.url, session, signal, options.previous ?? null),
  );
}

async function visionRequests() {
  return (await proxyRequests(standin)).filter((request) => request.path === GENERATE);
}

const base64Of = (path: string) => readFileSync(path).toString("base64");

function withinPicture(annotation: Annotation, w: number, h: number): boolean {
  const xs = "endX" in annotation ? [annotation.x, annotation.endX] : [annotation.x];
  const ys = "endY" in annotation ? [annotation.y, annotation.endY] : [annotation.y];
  if ("width" in annotation) xs.push(annotation.x + annotation.width);
  if ("height" in annotation) ys.push(annotation.y + annotation.height);
  return [...xs, ...ys].every(Number.isFinite) && xs.every((x) => x >= 0 && x <= w) && ys.every((y) => y >= 0 && y <= h);
}

describe("one step against the stand-in", () => {
  it("annotates a real screenshot in container pixels, and sends the step before first on the next step", async () => {
    const first = await annotateOne();
    expect(first).not.toBeNull();
    const { annotations, crop, imageSize } = first!;
    expect(imageSize).toEqual({ width: 1920, height: 1080 });
    expect(crop).not.toBeNull();
    const w = crop!.x2 - crop!.x1;
    const h = crop!.y2 - crop!.y1;
    expect(annotations.map((a) => a.type)).toEqual(["blur", "rect", "text", "arrow"]);
    expect(annotations.every((a) => withinPicture(a, w, h))).toBe(true);
    const caption = annotations[2] as Extract<Annotation, { type: "text" }>;
    expect(caption).toMatchObject({ text: "「保存」ボタンをクリックします", color: "#FF0000", fontFamily: "メイリオ", backgroundColor: "#FFFFFF" });
    expect(caption.fontSize).toBeCloseTo(16 * Math.max(w / 1920, h / 1080));
    expect(annotations.some((a) => "strokeWidth" in a)).toBe(false);

    const previous = { imagePath: shot("img_0001"), actions: ["ファイルを開きます"] };
    expect(await annotateOne({ path: shot("img_0002"), step: step({ actions: ["閉じます"] }), previous })).not.toBeNull();

    const [one, two] = await visionRequests();
    expect(header(one, "x-analysis-session")).toBe(session);
    expect(header(one, "x-gemini-model")).toBe("gemini-3.1-pro-preview");
    expect(header(one, "content-type")).toBe("application/json");
    const body = JSON.parse(one.body!);
    expect(Object.keys(body)).toEqual(["system_instruction", "contents", "safetySettings", "generationConfig"]);
    expect(body.system_instruction).toEqual({ parts: [{ text: visionSystemInstruction }] });
    expect(body.safetySettings).toEqual(SAFETY_SETTINGS);
    expect(body.generationConfig).toEqual({ responseMimeType: "application/json", responseSchema: VISION_RESPONSE_SCHEMA, temperature: 0 });
    expect(body.generationConfig.responseSchema.items.required).toEqual(["box_2d", "label"]);
    expect(body.contents).toHaveLength(1);
    expect(body.contents[0].role).toBe("user");
    expect(body.contents[0].parts).toEqual([
      { inlineData: { mimeType: "image/png", data: base64Of(shot("img_0001")) } },
      {
        text: [
          "Detect the 2D bounding boxes of the following in this screenshot:",
          '1. The UI element the user directly interacts with — label it "target". User action: "「保存」ボタンをクリックします、確認します" The target is a **button** element. It is described as: "ダイアログ右下の保存ボタン".',
          '2. If the target is inside a dialog, popup, or sub-window, also detect that container — label it "container". Also label any visible PII (email, phone, name, address, card number) as "pii".',
        ].join("\n"),
      },
    ]);

    const parts = JSON.parse(two.body!).contents[0].parts;
    expect(parts.map((part: object) => Object.keys(part)[0])).toEqual(["inlineData", "text", "inlineData", "text"]);
    expect(parts[0].inlineData.data).toBe(base64Of(shot("img_0001")));
    expect(parts[1].text).toBe('Previous step action: "ファイルを開きます"');
    expect(parts[2].inlineData.data).toBe(base64Of(shot("img_0002")));
  });

  it.each<[string, Partial<AnnotationSettings>, PreviousStepContext | null, number, string]>([
    ["without blurring asks for no personal data", { enableBlur: false }, null, 2, 'label it "container".'],
    ["an unreadable step before is left out", {}, { imagePath: shot("missing"), actions: ["開きます"] }, 2, '(email, phone, name, address, card number) as "pii".'],
    ["a step before without actions is left out", {}, { imagePath: shot("img_0002"), actions: [] }, 2, '(email, phone, name, address, card number) as "pii".'],
  ])("%s", async (_case, change, previous, partCount, promptEnd) => {
    await annotateOne({ settings: settings(change), previous });
    const [request] = await visionRequests();
    const parts = JSON.parse(request.body!).contents[0].parts;
    expect(parts).toHaveLength(partCount);
    expect(parts.at(-1).text.endsWith(promptEnd)).toBe(true);
  });

  it("keeps full-screenshot pixels and the set size when cropping is off", async () => {
    const result = await annotateOne({ settings: settings({ enableCrop: false }) });
    expect(result!.crop).toBeNull();
    expect((result!.annotations.find((a) => a.type === "text") as { fontSize: number }).fontSize).toBe(16);
  });
});

describe("answers and failures", () => {
  const TARGET = { box_2d: [450, 400, 520, 600], label: "target" };
  type Outcome = "annotated" | "none" | "warned";
  it.each<[string, StandinScript[], Outcome, number]>([
    ["a fenced answer is repaired", [{ path: GENERATE, answer: "fenced" }], "annotated", 1],
    ["an empty list gives nothing", [{ path: GENERATE, vision_boxes: [] }], "none", 1],
    ["prose gives nothing", [{ path: GENERATE, answer: "not_json" }], "none", 1],
    ["inverted corners give nothing", [{ path: GENERATE, vision_boxes: [{ box_2d: [520, 600, 450, 400], label: "target" }] }], "none", 1],
    ["a target without a label gives nothing", [{ path: GENERATE, vision_boxes: [{ box_2d: [450, 400, 520, 600] }] }], "none", 1],
    ["corners outside 0-1000 are read as pixels and clamped", [{ path: GENERATE, vision_boxes: [{ box_2d: [-200, 1500, 3000, 2500], label: "target" }] }], "annotated", 1],
    ["a reply without text is a failed step", [{ path: GENERATE, answer: "no_candidates" }], "warned", 1],
    ["a refusal is not retried", [{ path: GENERATE, status: 400, body: { error: { code: "BAD", message: "bad" } } }], "warned", 1],
    ["one 503 is retried", [{ path: GENERATE, status: 503, body: {} }], "annotated", 2],
    ["two 503s are a failed step", [{ path: GENERATE, status: 503, body: {}, times: 2 }], "warned", 2],
  ])("%s", async (_case, scripts, outcome, requestCount) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await standin.script(...scripts);
    const result = await annotateOne({ settings: settings({ enableCrop: false }) });
    expect(result === null ? (warn.mock.calls.length > 0 ? "warned" : "none") : "annotated").toBe(outcome);
    if (outcome === "warned") expect(warn.mock.calls[0].slice(0, 2)).toEqual(["Auto-annotation failed for step:", "保存"]);
    if (result) expect(result.annotations.every((a) => withinPicture(a, 1920, 1080))).toBe(true);
    expect(await visionRequests()).toHaveLength(requestCount);
  });

  it("passes on a refused sign-in instead of skipping the step", async () => {
    await standin.script({ path: GENERATE, status: 401, body: { error: { code: "TOKEN_INVALID", message: "x" } } });
    await expect(annotateOne({ settings: settings({ enableCrop: false }) })).rejects.toMatchObject({ tokenRefused: true });
    expect(await visionRequests()).toHaveLength(1);
  });

  it("takes the first of duplicated targets", async () => {
    await standin.script({ path: GENERATE, vision_boxes: [TARGET, { box_2d: [0, 0, 1000, 1000], label: "target" }] });
    const result = await annotateOne({ settings: settings({ enableCrop: false }) });
    expect(result!.annotations.find((a) => a.type === "rect")).toMatchObject({ x: 768, y: 486, width: 384, height: 76 });
  });

  it.each([
    ["a step without actions", { step: step({ actions: [] }) }, null],
    ["a screenshot that cannot be read", { path: shot("missing") }, "ファイルの読み込みに失敗しました: "],
    ["a file too short for a PNG", { path: shot("short") }, "Invalid PNG: too short"],
  ])("%s gets nothing and sends nothing", async (_case, options, warning) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await annotateOne(options)).toBeNull();
    expect(await visionRequests()).toHaveLength(0);
    if (warning) expect(String(warn.mock.calls[0][2])).toContain(warning);
    else expect(host.commands).toEqual([]);
  });

  it("ends with the run's cancellation when it is cancelled during the request, not as a failed step", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await standin.script({ path: GENERATE, delay_ms: 5000 });
    const controller = new AbortController();
    const running = annotateOne({ signal: controller.signal });
    await vi.waitFor(async () => expect(await visionRequests()).toHaveLength(1), { timeout: 10_000 });
    controller.abort();
    await expect(running).rejects.toMatchObject({ name: "AbortError", message: "Pipeline cancelled" });
    expect(warn).not.toHaveBeenCalled();
  });
});

describe("buildAutoAnnotations", () => {
  const box = (x1: number, y1: number, x2: number, y2: number): PixelBox => ({ x1, y1, x2, y2 });
  const detection: Detection = { target: box(800, 500, 1000, 560), crop: null, piiRegions: [box(700, 580, 1100, 700), box(10, 10, 50, 20)] };
  const measure = (text: string) => estimateTextWidth(text, 16);
  const build = (change: Partial<AnnotationSettings>, actions = ["Click the Save button in the toolbar of the editor window", "Wait"]) =>
    buildAutoAnnotations(detection, settings(change), 1920, 1080, actions, measure, 16);

  it.each<[string, Partial<AnnotationSettings>, string[]]>([
    ["every switch on", {}, ["blur", "blur", "rect", "text", "arrow"]],
    ["no caption takes the arrow with it", { enableDescription: false }, ["blur", "blur", "rect"]],
    ["no blur", { enableBlur: false }, ["rect", "text", "arrow"]],
    ["nothing", { enableRect: false, enableDescription: false, enableBlur: false }, []],
  ])("%s", (_case, change, types) => {
    expect(build(change).map((annotation) => annotation.type)).toEqual(types);
  });

  it("captions the first action wrapped to 0.4 of the width, clear of unblurred personal data, with the set colours", () => {
    const [rect, text, arrow] = build({ enableBlur: false, defaultDescriptionBgColor: "", defaultRectColor: "#00CC00", defaultArrowColor: "#9933FF" });
    expect(rect).toMatchObject({ x: 800, y: 500, width: 200, height: 60, color: "#00CC00" });
    expect(text).toMatchObject({ text: "Click the Save button in the toolbar of the editor window", backgroundColor: "" });
    // 57 characters at 9.6 px fit 768 px: one line, placed above rather than over the data below.
    expect((text as { y: number }).y).toBeLessThan(500);
    expect(arrow).toMatchObject({ color: "#9933FF" });
    expect(build({}, [])).toHaveLength(3);
  });

  it("caps an action of any length to the lines that fit the picture, ending in an ellipsis", () => {
    const annotations = buildAutoAnnotations(detection, settings({}), 1280, 720, ["操作".repeat(100_000)], measure, 16);
    const text = annotations.find((annotation) => annotation.type === "text") as { y: number; text: string };
    const lines = text.text.split("\n");
    expect(lines).toHaveLength(37);
    expect(lines.at(-1)).toMatch(/…$/);
    expect(Math.max(...lines.map(measure))).toBeLessThanOrEqual(Math.round(1280 * 0.4));
    expect(text.y + lines.length * 16 * 1.2).toBeLessThanOrEqual(720);
  });
});
