import { execFileSync } from "node:child_process";
import { mkdtempSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  header,
  installNodeHost,
  proxyRequests,
  type RecordedRequest,
  Standin,
  type StandinScript,
  withFakeTime,
} from "@/test/standinHost";
import type { AnalysisResult } from "@/model/manual";
import { analyzeVideo, validateStructure } from "./analyzeVideo";
import { SAFETY_SETTINGS } from "./generate";
import { type AnswerFault, JsonRepairError } from "./retry";

// A 12-second MP4, so the stand-in's manual has its step times inside it.
const videoPath = join(mkdtempSync(join(tmpdir(), "qv-video-")), "light_video.mp4");
const GENERATE = "/api/ai/gemini/generate";
const STATUS = "/api/ai/gemini/file-status";
const UPLOAD_SESSION = "/api/ai/gemini/upload-session";
const UPLOAD = "/upload/v1beta/files";

// These talk to a real server process; a busy machine must not fail them on time.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 60_000 });

let standin: Standin;
let host: ReturnType<typeof installNodeHost>;
let session: string;

beforeAll(async () => {
  execFileSync("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "12",
    "-pix_fmt", "yuv420p", videoPath]);
  standin = await Standin.start();
});
afterAll(() => standin.stop());
beforeEach(async () => {
  session = await standin.openSession();
  await standin.control("ai", { active_after_polls: 0, step_count: null });
  host = installNodeHost();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
});
afterEach(() => vi.useRealTimers());

const analyze = (signal?: AbortSignal, language?: string) =>
  withFakeTime(host, analyzeVideo(videoPath, "transcript", standin.url, session, signal, language));
const review = (manual: AnalysisResult, fileUri: string, signal?: AbortSignal) =>
  withFakeTime(host, validateStructure(fileUri, manual, standin.url, session, videoPath, signal, "ja"));
// Each request as "path" or "path kind", in arrival order.
const road = (requests: RecordedRequest[]) =>
  requests.map((request) => [request.path.replace(/\?.*/, ""), request.kind].filter(Boolean).join(" "));
const UPLOAD_ROAD = [UPLOAD_SESSION, UPLOAD];

describe("analyzeVideo on the wire", () => {
  it("uploads the video once, tells the model the file and answers the normalised manual", async () => {
    const { result, fileUri } = await analyze(undefined, "en");
    const requests = await proxyRequests(standin);
    expect(road(requests)).toEqual([...UPLOAD_ROAD, `${GENERATE} analysis`]);
    const [init, put, generate] = requests;

    expect(header(init, "x-analysis-session")).toBe(session);
    expect(JSON.parse(init.body!)).toEqual({ videoByteLength: statSync(videoPath).size, displayName: "analysis_video.mp4" });
    expect(init.body).toBe(`{"videoByteLength":${statSync(videoPath).size},"displayName":"analysis_video.mp4"}`);

    expect(put.method).toBe("PUT");
    expect(header(put, "x-analysis-session")).toBeUndefined();
    expect(header(put, "x-goog-upload-command")).toBe("upload, finalize");
    expect(header(put, "x-goog-upload-offset")).toBe("0");
    expect(put.body_length).toBe(statSync(videoPath).size);

    expect(header(generate, "x-gemini-model")).toBe("gemini-3.1-pro-preview");
    expect(header(generate, "content-type")).toBe("application/json");
    const body = JSON.parse(generate.body!);
    expect(Object.keys(body)).toEqual(["contents", "safetySettings", "generationConfig"]);
    expect(body.safetySettings).toEqual(SAFETY_SETTINGS);
    expect(body.safetySettings.map((entry: { category: string }) => entry.category)).toEqual([
      "HARM_CATEGORY_HARASSMENT",
      "HARM_CATEGORY_HATE_SPEECH",
      "HARM_CATEGORY_SEXUALLY_EXPLICIT",
      "HARM_CATEGORY_DANGEROUS_CONTENT",
    ]);
    expect(body.generationConfig).toEqual({ responseMimeType: "application/json" });
    expect(body.contents[0].role).toBe("user");
    expect(body.contents[0].parts[0]).toEqual({ fileData: { mimeType: "video/mp4", fileUri } });
    expect(body.contents[0].parts[1].text).toContain("## Transcript\ntranscript\n");

    expect(result.title).toBe("Stand-in manual");
    const steps = result.chapters.flatMap((chapter) => chapter.steps);
    expect(steps.map((step) => step.imageTime)).toEqual(["00:03", "00:09"]);
    // the host sends the video from the disk; the page never reads it
    expect(host.commands).not.toContain("read_file_binary");
    expect(host.commands.filter((cmd) => cmd === "plugin:http|body_file_size")).toHaveLength(1);
  });

  it.each<{ name: string; polls: number; scripts: StandinScript[]; road: string[]; error?: string }>([
    { name: "an active upload needs no status request", polls: 0, scripts: [], road: [...UPLOAD_ROAD, `${GENERATE} analysis`] },
    {
      name: "a processing upload is polled every 3 s until active",
      polls: 2,
      scripts: [],
      road: [...UPLOAD_ROAD, STATUS, STATUS, `${GENERATE} analysis`],
    },
    {
      name: "an upload reply without a state counts as processing",
      polls: 1,
      scripts: [{ path: UPLOAD, status: 200, body: { file: { name: "files/x", uri: "u" } } }],
      road: [...UPLOAD_ROAD, STATUS],
      error: "Gemini File API (status): HTTP 404 Not Found",
    },
    {
      name: "a failed file ends the attempt without another",
      polls: 5,
      scripts: [{ path: STATUS, status: 200, body: { name: "n", uri: "u", state: "FAILED" } }],
      road: [...UPLOAD_ROAD, STATUS],
      error: "Gemini File API: 動画ファイルの処理に失敗しました",
    },
    {
      name: "an upload session without an address stops before the upload",
      polls: 0,
      scripts: [{ path: UPLOAD_SESSION, status: 200, body: {} }],
      road: [UPLOAD_SESSION],
      error: "Gemini File API: アップロードURLが取得できませんでした",
    },
    {
      name: "an upload address outside HTTPS and this machine gets no bytes",
      polls: 0,
      scripts: [{ path: UPLOAD_SESSION, status: 200, body: { upload_url: "http://uploads.example.com/x" } }],
      road: [UPLOAD_SESSION],
      error: "Gemini File API: 許可されていないアップロードURLです: http://uploads.example.com/x",
    },
    {
      name: "an upload reply without a file",
      polls: 0,
      scripts: [{ path: UPLOAD, status: 200, body: { file: { name: "files/x" } } }],
      road: UPLOAD_ROAD,
      error: "Gemini File API: ファイル情報が取得できませんでした",
    },
    {
      name: "two 503s of the generate request repeat the whole attempt",
      polls: 1,
      scripts: [{ path: GENERATE, kind: "analysis", status: 503, times: 2 }],
      road: [1, 2, 3].flatMap(() => [...UPLOAD_ROAD, STATUS, `${GENERATE} analysis`]),
    },
    {
      name: "a 500 of the upload is retried, a 504 is not",
      polls: 0,
      scripts: [{ path: UPLOAD, status: 500 }, { path: GENERATE, status: 504 }],
      road: [...UPLOAD_ROAD, ...UPLOAD_ROAD, `${GENERATE} analysis`],
      error: "Gemini API: HTTP 504 Gateway Timeout",
    },
    {
      name: "a dropped status poll is retried from the upload",
      polls: 1,
      scripts: [{ path: STATUS, drop_connection: true }],
      road: [...UPLOAD_ROAD, STATUS, ...UPLOAD_ROAD, STATUS, `${GENERATE} analysis`],
    },
    {
      name: "an empty candidates list ends without another attempt",
      polls: 0,
      scripts: [{ path: GENERATE, answer: "no_candidates" }],
      road: [...UPLOAD_ROAD, `${GENERATE} analysis`],
      error: "Gemini API: レスポンスにテキストが含まれていません",
    },
    {
      name: "a fenced answer is read as the bare one",
      polls: 0,
      scripts: [{ path: GENERATE, answer: "fenced" }],
      road: [...UPLOAD_ROAD, `${GENERATE} analysis`],
    },
    {
      name: "an answer with trailing commas is repaired",
      polls: 0,
      scripts: [{ path: GENERATE, answer: "trailing_commas" }],
      road: [...UPLOAD_ROAD, `${GENERATE} analysis`],
    },
    {
      name: "an answer that is no manual is not retried",
      polls: 0,
      scripts: [{ path: GENERATE, answer: "no_chapters" }],
      road: [...UPLOAD_ROAD, `${GENERATE} analysis`],
      error: "解析結果にチャプターがありません",
    },
  ])("$name", async ({ polls, scripts, road: expected, error }) => {
    await standin.control("ai", { active_after_polls: polls });
    await standin.script(...scripts);
    const run = analyze();
    if (error) await expect(run).rejects.toMatchObject({ message: expect.stringContaining(error) });
    else await expect(run).resolves.toMatchObject({ result: { title: "スタンドインの操作マニュアル" } });
    expect(road(await proxyRequests(standin))).toEqual(expected);
  });

  // Three notes of 3,000,000 characters (a byte each) pass 8 MiB.
  it.each<{ name: string; script: StandinScript; fault: AnswerFault }>([
    {
      name: "an answer past 8 MiB",
      script: { path: GENERATE, step_count: 3, step_padding: 3_000_000 },
      fault: { key: "analysis.errors.answerTooLarge", values: { megabytes: 8 } },
    },
    {
      name: "an answer of 501 steps",
      script: { path: GENERATE, step_count: 501 },
      fault: { key: "analysis.errors.tooManySteps", values: { count: 501, limit: 500 } },
    },
    {
      name: "an answer text of NUL characters and braces",
      script: { path: GENERATE, answer: "garbage" },
      fault: { key: "analysis.errors.unreadableAnswer", detail: "the repair gave no JSON" },
    },
    {
      name: "an answer cut short past the size the window repairs itself, with no worker",
      script: { path: GENERATE, step_count: 3, step_padding: 1_000_000, answer: "truncated" },
      fault: { key: "analysis.errors.unreadableAnswer", detail: expect.stringContaining("more than") },
    },
    {
      name: "a reply body that is no JSON, NUL included",
      script: { path: GENERATE, status: 200, raw_body: "\u0000{garbage", content_type: "application/json" },
      fault: { key: "analysis.errors.unreadableReply", detail: expect.stringContaining("JSON") },
    },
  ])("refuses $name at once, with the catalogue's message", async ({ script, fault }) => {
    await standin.control("ai", { active_after_polls: 0 });
    await standin.script(script);
    const error = await analyze().catch((thrown: unknown) => thrown);
    expect(error).toBeInstanceOf(JsonRepairError);
    expect((error as JsonRepairError).fault).toEqual(fault);
    expect(road(await proxyRequests(standin))).toEqual([...UPLOAD_ROAD, `${GENERATE} analysis`]);
  });

  it("cuts a long note and a long list and renumbers image ids the screenshots cannot use", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await standin.control("ai", { active_after_polls: 0 });
    await standin.script({
      path: GENERATE,
      step_count: 3,
      step_padding: 10_001,
      action_count: 60,
      action_length: 5,
      image_ids: ["../../x", "img_0001"],
    });
    const steps = (await analyze()).result.chapters.flatMap((chapter) => chapter.steps);
    expect(steps.map((step) => step.imageId)).toEqual(["img_0002", "img_0001", "img_0003"]);
    expect(steps.map((step) => step.notes.at(-1)?.length)).toEqual([10_000, 10_000, 10_000]);
    expect(steps.map((step) => step.actions.length)).toEqual([50, 50, 50]);
  });

  it("takes an answer of exactly 500 steps", async () => {
    await standin.control("ai", { active_after_polls: 0 });
    await standin.script({ path: GENERATE, step_count: 500 });
    const { result } = await analyze();
    expect(result.chapters.flatMap((chapter) => chapter.steps)).toHaveLength(500);
  });

  it("polls 3 s after the upload and 3 s after each poll", async () => {
    await standin.control("ai", { active_after_polls: 2 });
    const start = Date.now();
    await analyze();
    const at = (path: string) => host.sent.filter(({ url }) => url.includes(path)).map(({ at }) => at - start);
    expect(at(STATUS)).toEqual([3000, 6000]);
    expect(at(GENERATE)).toEqual([6000]);
  });

  it("gives up polling after about 120 s of PROCESSING, without another attempt", async () => {
    await standin.control("ai", { active_after_polls: 1000 });
    const start = Date.now();
    await expect(analyze()).rejects.toMatchObject({ message: "Gemini File API: 動画ファイルの処理がタイムアウトしました" });
    const requests = road(await proxyRequests(standin));
    expect(requests.filter((path) => path === STATUS)).toHaveLength(40);
    expect(requests.filter((path) => path === UPLOAD)).toHaveLength(1);
    expect(Date.now() - start).toBe(120_000);
  });

  it("stops at once when cancelled during a status wait", async () => {
    await standin.control("ai", { active_after_polls: 3 });
    const controller = new AbortController();
    const run = analyzeVideo(videoPath, "t", standin.url, session, controller.signal);
    const settled = run.catch((reason: unknown) => reason);
    // Both upload requests answered and nothing on the wire: the first wait is running.
    while (host.sent.length < 2 || host.busy() > 0 || vi.getTimerCount() === 0) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    controller.abort();
    expect(await settled).toMatchObject({ name: "AbortError", message: "Analysis cancelled" });
    expect(road(await proxyRequests(standin))).toEqual(UPLOAD_ROAD);
  });

});

describe("validateStructure on the wire", () => {
  async function analysed() {
    return analyze();
  }

  it("passes on a refused sign-in instead of keeping the manual", async () => {
    const { result, fileUri } = await analysed();
    await standin.script({ path: GENERATE, kind: "review", status: 401, body: { error: { code: "TOKEN_EXPIRED", message: "x" } } });
    await expect(review(result, fileUri)).rejects.toMatchObject({ statusCode: 401, tokenRefused: true });
  });

  it.each<{ name: string; scripts: StandinScript[]; road: string[]; reviewed: boolean }>([
    { name: "a review answer replaces the manual", scripts: [], road: [`${GENERATE} review`], reviewed: true },
    {
      name: "a 404 uploads the video again and asks once more",
      scripts: [{ path: GENERATE, kind: "review", status: 404 }],
      road: [`${GENERATE} review`, ...UPLOAD_ROAD, `${GENERATE} review`],
      reviewed: true,
    },
    {
      name: "a second 404 keeps the manual",
      scripts: [{ path: GENERATE, kind: "review", status: 404, times: 2 }],
      road: [`${GENERATE} review`, ...UPLOAD_ROAD, `${GENERATE} review`],
      reviewed: false,
    },
    { name: "a 500 keeps the manual without a retry", scripts: [{ path: GENERATE, kind: "review", status: 500 }], road: [`${GENERATE} review`], reviewed: false },
    { name: "a 503 is not retried either", scripts: [{ path: GENERATE, kind: "review", status: 503 }], road: [`${GENERATE} review`], reviewed: false },
    { name: "an answer without chapters keeps the manual", scripts: [{ path: GENERATE, answer: "no_chapters" }], road: [`${GENERATE} review`], reviewed: false },
    { name: "a dropped connection keeps the manual", scripts: [{ path: GENERATE, drop_connection: true }], road: [`${GENERATE} review`], reviewed: false },
  ])("$name", async ({ scripts, road: expected, reviewed }) => {
    const { result, fileUri } = await analysed();
    await standin.script(...scripts);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const before = await proxyRequests(standin);
    const { manual: after } = await review(result, fileUri);
    const requests = (await proxyRequests(standin)).slice(before.length);
    expect(road(requests)).toEqual(expected);
    for (const request of requests.filter((r) => r.kind === "review")) {
      expect(header(request, "x-gemini-model")).toBe("gemini-3.1-pro-preview");
      expect(JSON.parse(request.body!).safetySettings).toEqual(SAFETY_SETTINGS);
    }
    if (reviewed) {
      expect(after).not.toBe(result);
      expect(after.chapters.map((chapter) => chapter.chapterTitle)).toEqual(result.chapters.map((chapter) => chapter.chapterTitle));
      expect(after.chapters[0].id).not.toBe(result.chapters[0].id);
      expect(warn).not.toHaveBeenCalled();
    } else {
      expect(after).toBe(result);
      expect(warn).toHaveBeenCalledWith("Validation pass failed, using original result:", expect.anything());
    }
  });

  // 17 steps of 50 notes of 10,000 letters: 8.5 million bytes; 6 steps of
  // 50 notes of 10,000 kana: 3 million characters, but 9 million bytes.
  it.each([
    ["letters", "a", 17],
    ["Japanese", "あ", 6],
  ])("skips the review of a manual of %s too long in bytes to come back in one answer", async (_case, letter, steps) => {
    const { result, fileUri } = await analysed();
    const step = { ...result.chapters[0].steps[0], notes: Array(50).fill(letter.repeat(10_000)) };
    const long = { ...result, chapters: [{ ...result.chapters[0], steps: Array(steps).fill(step) }] };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const before = (await proxyRequests(standin)).length;
    expect(await review(long, fileUri)).toEqual({ manual: long, cuts: [] });
    expect((await proxyRequests(standin)).slice(before)).toEqual([]);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("Validation pass skipped"), expect.any(Number));
  });

  it("sends the review prompt with the manual as normalisation made it", async () => {
    const { result, fileUri } = await analysed();
    const before = (await proxyRequests(standin)).length;
    await review(result, fileUri);
    const [request] = (await proxyRequests(standin)).slice(before);
    const body = JSON.parse(request.body!);
    expect(body.contents[0].parts[0]).toEqual({ fileData: { mimeType: "video/mp4", fileUri } });
    expect(body.contents[0].parts[1].text).toContain("```json\n" + JSON.stringify(result, null, 2) + "\n```");
  });

  it("passes a cancellation during the new upload's wait on", async () => {
    const { result, fileUri } = await analysed();
    await standin.control("ai", { active_after_polls: 5 });
    await standin.script({ path: GENERATE, kind: "review", status: 404 });
    const controller = new AbortController();
    const settled = validateStructure(fileUri, result, standin.url, session, videoPath, controller.signal, "ja").catch(
      (reason: unknown) => reason,
    );
    const sentBefore = host.sent.length;
    while (host.sent.length < sentBefore + 3 || host.busy() > 0 || vi.getTimerCount() === 0) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    controller.abort();
    expect(await settled).toMatchObject({ name: "AbortError", message: "Analysis cancelled" });
  });
});
