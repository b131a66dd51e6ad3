import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/state/appStore";
import { defaultSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import type { HostBridge } from "@/bridge/host";
import type { RecordingEnd } from "@/bridge";
import { useEditorStore } from "@/manual/editorStore";
import type { Step } from "@/model/manual";
import type { AnalysisResult } from "@/model/manual";
import { autoAnnotateStep } from "./autoAnnotation";
import { analyzeVideo, validateStructure } from "./proxy/analyzeVideo";
import type { AnswerCut } from "@/model/answerCut";
import { useProjectNotices } from "@/projects/projectNotices";
import { fetchTranscript } from "./proxy/transcribe";
import { ApiError, JsonRepairError } from "./proxy/retry";
import { initialAuthState, useAuthStore } from "@/account/authStore";
import { cancelAnalysisBeforeClose, isAnalysisRunning } from "./analysisRun";
import { startAnalysis } from "./startAnalysis";
import { i18n } from "@/i18n";

vi.mock("./proxy/transcribe", () => ({ fetchTranscript: vi.fn() }));
vi.mock("./proxy/analyzeVideo", () => ({ analyzeVideo: vi.fn(), validateStructure: vi.fn() }));
vi.mock("./autoAnnotation", () => ({ autoAnnotateStep: vi.fn() }));

type Args = Record<string, unknown>;

function step(imageId: string, imageTime: string, actions: string[] = ["クリック"]): Step {
  return {
    id: crypto.randomUUID(),
    stepTitle: `手順 ${imageId}`,
    goal: "",
    actions,
    notes: [],
    imageId,
    imageTime,
    isManual: false,
    candidateImageIds: [],
    annotations: [],
  };
}

function manualOf(...chapters: Step[][]): AnalysisResult {
  return {
    title: "手順書",
    chapters: chapters.map((steps, i) => ({ id: `c${i}`, chapterTitle: `章${i}`, chapterGoal: "", steps })),
  };
}

interface Scenario {
  start?: number;
  end?: number;
  manual?: AnalysisResult;
  /** The stable-frame answer for the times sent; a string rejects. */
  stable?: ((times: number[]) => number[]) | string;
  screenshotFolder?: string;
  /** Screenshots FFmpeg did not make (a time past the last frame); a string makes the listing fail. */
  unmade?: string[] | string;
  autoAnnotation?: boolean;
  candidateIntervalSec?: number;
  /** Called on each host command before it answers; may throw its rejection. */
  onCommand?: (cmd: string, args: Args) => void;
  /** Changes the fake proxy after its defaults are set. */
  proxy?: () => void;
  /** A host command that answers only when `release` is called, as a long one on the host would. */
  hold?: string;
  /** The recording's length as its probe stated it. */
  videoSec?: number;
  /** What of the first answer was cut to its limits. */
  cuts?: AnswerCut[];
  /** What the host reads at the end of the trimmed range (all of it, with sound, by default); a string rejects. */
  recordingEnd?: Partial<RecordingEnd> | string;
}

let release: () => void = () => {};

// The host's side of a run: every command kept in order; media commands answer at once.
function installHost(scenario: Scenario) {
  const calls: [string, Args][] = [];
  const folder = scenario.screenshotFolder ?? "/tmp/Quorvalent/session_1/screenshots";
  let made: string[] = [];
  const answers: Record<string, (args: Args) => unknown> = {
    start_analysis_session: () => ({ session_id: "as_1", api_base_url: "http://127.0.0.1:9" }),
    finish_analysis_session: () => null,
    refund_analysis_session: () => null,
    auth_logout: () => null,
    extract_audio: () => "/tmp/s/audio.mp3",
    create_light_video: () => "/tmp/s/light_video.mp4",
    read_recording_end: () => {
      const { recordingEnd = {}, end = 150, videoSec = 200 } = scenario;
      if (typeof recordingEnd === "string") throw recordingEnd;
      return { data_end_sec: end, index_end_sec: videoSec, has_audio: true, ends_early: false, ...recordingEnd };
    },
    remove_analysis_media: () => null,
    select_stable_frames: (args) => {
      const { stable = (times: number[]) => times } = scenario;
      if (typeof stable === "string") throw stable;
      return stable(args.timestamps as number[]);
    },
    extract_screenshots: (args) => {
      made = (args.imageIds as string[]).filter((id) => !scenario.unmade?.includes(id));
      return (args.imageIds as string[]).map((id) => `${folder}/${id}.png`);
    },
    list_screenshots: () => {
      if (typeof scenario.unmade === "string") throw scenario.unmade;
      return [...made].sort();
    },
    "plugin:event|emit": () => null,
  };
  const bridge: HostBridge = {
    invoke: async (cmd, args = {}) => {
      calls.push([cmd, args as Args]);
      scenario.onCommand?.(cmd, args as Args);
      if (cmd === scenario.hold) await new Promise<void>((resolve) => (release = resolve));
      return answers[cmd](args as Args);
    },
    channel: () => ({ id: 0, toJSON: () => ({ $channel: 0 }), close: () => {} }),
    listen: () => () => {},
    mediaBase: "",
  };
  window.__qvHost = bridge;
  return {
    calls,
    args: (cmd: string) => calls.find(([name]) => name === cmd)?.[1],
    count: (cmd: string) => calls.filter(([name]) => name === cmd).length,
  };
}

const video = { filename: "demo.mp4", filePath: "/videos/demo.mp4", durationSec: 200, resolution: "1920x1080", codec: "H.264", fileSize: 1 };

// Runs one analysis to its end; resolves with what the app store went through.
async function run(scenario: Scenario) {
  const settings = defaultSettings();
  settings.template.enableAutoAnnotation = scenario.autoAnnotation ?? false;
  if (scenario.candidateIntervalSec) settings.preferences.candidateIntervalSec = scenario.candidateIntervalSec;
  useSettingsStore.setState({ settings });
  const manual = scenario.manual ?? manualOf([step("img_0001", "00:15"), step("img_0002", "1:05")]);
  vi.mocked(fetchTranscript).mockResolvedValue("transcript");
  vi.mocked(analyzeVideo).mockResolvedValue({ result: manual, cuts: scenario.cuts ?? [], fileUri: "files/1" });
  vi.mocked(validateStructure).mockImplementation(async (_uri, current) => ({ manual: current, cuts: [] }));
  scenario.proxy?.();
  const host = installHost(scenario);
  // Each status as it was entered, with the progress then; and every progress figure.
  const seen: { status: string; progress: number }[] = [];
  const progress: number[] = [];
  const unsubscribe = useAppStore.subscribe((state, before) => {
    if (state.analysisStatus !== before.analysisStatus) seen.push({ status: state.analysisStatus, progress: state.analysisProgress });
    if (state.analysisProgress !== before.analysisProgress) progress.push(state.analysisProgress);
  });
  const videoInfo = { ...video, durationSec: scenario.videoSec ?? video.durationSec };
  startAnalysis({ videoInfo, trimStartSec: scenario.start ?? 30, trimEndSec: scenario.end ?? 150 });
  await vi.waitFor(() => expect(["EDITING", "ERROR", "READY"]).toContain(useAppStore.getState().analysisStatus));
  await vi.waitFor(() => expect(useAppStore.getState().analysisAbortController).toBeNull());
  unsubscribe();
  const steps = manual.chapters.flatMap((chapter) => chapter.steps);
  return { host, seen, progress, steps, manual, state: useAppStore.getState() };
}

beforeEach(() => {
  useAppStore.setState({ analysisAbortController: null });
  useAppStore.getState().resetAnalysisState();
  useAppStore.getState().setCurrentPage("main");
  useEditorStore.getState().resetEditor();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  for (const mock of [autoAnnotateStep, fetchTranscript, analyzeVideo, validateStructure]) vi.mocked(mock).mockReset();
});

describe("a run against a fake host and proxy", () => {
  it.each([
    { start: 30, end: 90.1, minutes: 2 },
    { start: 30, end: 90, minutes: 1 },
    { start: 0, end: 0.4, minutes: 1 },
    { start: 0, end: 1200, minutes: 20 },
  ])("opens the session for $minutes minutes for $start-$end s", async ({ start, end, minutes }) => {
    const { host } = await run({ start, end });
    expect(host.args("start_analysis_session")).toEqual({ minutes });
  });

  it("ends a run whose trim length is no number before opening a session", async () => {
    const { host, state } = await run({ start: 0, end: Number.NaN });
    expect(state.analysisError).toBe("startAnalysisSession requires minutes >= 1");
    expect(host.count("start_analysis_session")).toBe(0);
    expect(host.count("refund_analysis_session")).toBe(0);
  });

  it.each<{ name: string; scenario: Scenario; sent: number[]; imageTimes: string[] }>([
    { name: "chosen frames rewrite the image times", scenario: { stable: () => [45.6, 95.2] }, sent: [45, 95], imageTimes: ["00:15", "01:05"] },
    { name: "a failed frame choice keeps the read times", scenario: { stable: "FFmpeg バイナリの検索に失敗しました" }, sent: [45, 95], imageTimes: ["00:15", "01:05"] },
    { name: "a frame before the trim start reads 00:00", scenario: { stable: () => [29.5, 95] }, sent: [45, 95], imageTimes: ["00:00", "01:05"] },
    {
      name: "an unreadable time takes the previous step's",
      scenario: { manual: manualOf([step("img_0001", "00:15"), step("img_0002", "45"), step("img_0003", "x:10")]) },
      sent: [45, 45, 45],
      imageTimes: ["00:15", "00:15", "00:15"],
    },
    {
      name: "an unreadable first time takes the trim start",
      scenario: { manual: manualOf([step("img_0001", "abc")]) },
      sent: [30],
      imageTimes: ["00:00"],
    },
    {
      name: "hours, extra parts and signs are read",
      scenario: { start: 0, end: 20000, manual: manualOf([step("a", "1:02:03"), step("b", "2:30:00:99"), step("c", " +1:07")]) },
      sent: [3723, 150, 67],
      imageTimes: ["62:03", "02:30", "01:07"],
    },
  ])("$name", async ({ scenario, sent, imageTimes }) => {
    const { host, steps, state } = await run(scenario);
    // The screenshot plan goes along, so the host can make those pictures
    // from the frames it decodes for the search.
    expect(host.args("select_stable_frames")).toEqual({
      videoPath: "/videos/demo.mp4",
      timestamps: sent,
      rangeSec: 0.5,
      numCandidates: 5,
      screenshotIntervalSec: 1,
      screenshotCandidates: 9,
      screenshotEarliestSec: scenario.start ?? 30,
      screenshotLatestSec: scenario.end ?? 150,
    });
    expect(steps.map((s) => s.imageTime)).toEqual(imageTimes);
    expect(state.analysisStatus).toBe("EDITING");
  });

  it.each<{ name: string; start: number; end: number; chosen: number; interval?: number; candidates: number[] }>([
    { name: "near the video start", start: 0, end: 100, chosen: 2, candidates: [0, 0, 0, 1, 2, 3, 4, 5, 6] },
    { name: "near the trim start, kept inside the trim", start: 1, end: 100, chosen: 2, candidates: [1, 1, 1, 1, 2, 3, 4, 5, 6] },
    { name: "near the trim end", start: 0, end: 100, chosen: 99.5, candidates: [95.5, 96.5, 97.5, 98.5, 99.5, 100, 100, 100, 100] },
    { name: "half a second apart", start: 0, end: 100, chosen: 50, interval: 0.5, candidates: [48, 48.5, 49, 49.5, 50, 50.5, 51, 51.5, 52] },
  ])("places candidates $name", async ({ start, end, chosen, interval, candidates }) => {
    const manual = manualOf([step("img_0001", "00:10")]);
    const { host, steps } = await run({ start, end, manual, stable: () => [chosen], candidateIntervalSec: interval });
    const { timestamps, imageIds } = host.args("extract_screenshots") as { timestamps: number[]; imageIds: string[] };
    expect(timestamps).toEqual([chosen, ...candidates]);
    expect(imageIds).toEqual(["img_0001", ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((k) => `img_0001_c${k}`)]);
    expect(steps[0].candidateImageIds).toEqual(imageIds.slice(1));
    // The stable-frame search is told the same spacing and range.
    expect(host.args("select_stable_frames")).toMatchObject({
      screenshotIntervalSec: interval ?? 1,
      screenshotEarliestSec: start,
      screenshotLatestSec: end,
    });
  });

  it.each<[string, string[] | string, string[]]>([
    ["lists only the candidates made", ["img_0001_c8", "img_0001_c9"], [1, 2, 3, 4, 5, 6, 7].map((k) => `img_0001_c${k}`)],
    ["keeps the plan when the made ones cannot be listed", "listing failed", [1, 2, 3, 4, 5, 6, 7, 8, 9].map((k) => `img_0001_c${k}`)],
  ])("%s", async (_case, unmade, listed) => {
    const manual = manualOf([step("img_0001", "00:10")]);
    const { steps, state } = await run({ start: 0, end: 100, manual, stable: () => [99.5], unmade });
    expect(state.analysisStatus).toBe("EDITING");
    expect(steps[0].candidateImageIds).toEqual(listed);
  });

  it("asks for 30 screenshots of three steps in one request, each step followed by its candidates", async () => {
    const manual = manualOf([step("img_0001", "00:01"), step("img_0002", "00:02")], [step("img_0003", "00:03")]);
    const { host } = await run({ start: 0, end: 100, manual });
    expect(host.count("extract_screenshots")).toBe(1);
    const { videoPath, sessionId, timestamps, imageIds } = host.args("extract_screenshots") as Record<string, unknown[]>;
    expect(videoPath).toBe("/videos/demo.mp4");
    expect(sessionId).toMatch(/^session_\d+$/);
    expect(timestamps).toHaveLength(30);
    expect((imageIds as string[]).filter((id) => !id.includes("_c"))).toEqual(["img_0001", "img_0002", "img_0003"]);
    expect(imageIds.indexOf("img_0002")).toBe(10);
    expect(imageIds.indexOf("img_0003")).toBe(20);
  });

  it.each<[string, string | undefined]>([
    ["/tmp/Quorvalent/session_1/screenshots", "/tmp/Quorvalent/session_1/screenshots"],
    ["C:\\Users\\a\\Temp\\Quorvalent\\session_1\\screenshots", "C:\\Users\\a\\Temp\\Quorvalent\\session_1\\screenshots"],
    ["D:/a\\b", "D:/a\\b"],
  ])("takes the screenshot folder of %s", async (folder, expected) => {
    const { state } = await run({ screenshotFolder: folder });
    expect(state.screenshotDir).toBe(expected);
  });

  it("goes from the screenshots straight to the editor with automatic annotation off", async () => {
    const { seen, progress, state, host, manual } = await run({});
    expect(seen.at(-4)).toEqual({ status: "ANALYZING_CONTENT", progress: 20 });
    expect(seen.slice(-3)).toEqual([
      { status: "VALIDATING_STRUCTURE", progress: 35 },
      { status: "EXTRACTING_IMAGES", progress: 40 },
      { status: "EDITING", progress: 95 },
    ]);
    expect(progress.slice(-4)).toEqual([20, 35, 40, 95]);
    expect(autoAnnotateStep).not.toHaveBeenCalled();
    expect(state).toMatchObject({ currentPage: "editor", analysisError: null, analysisAbortController: null, currentProjectId: null });
    expect(state.sessionId).toMatch(/^session_\d+$/);
    expect(host.calls.map(([cmd]) => cmd)).toEqual([
      "start_analysis_session",
      "extract_audio",
      "read_recording_end",
      "create_light_video",
      // The first answer's frames, chosen while the review is under way.
      "select_stable_frames",
      "remove_analysis_media",
      "extract_screenshots",
      "list_screenshots",
      "finish_analysis_session",
      // A fresh manual is in no project: it goes to the autosave as the editor opens.
      "save_autosave",
    ]);
    expect(host.args("finish_analysis_session")).toEqual({ sessionId: "as_1" });
    expect(host.args("read_recording_end")).toEqual({ videoPath: "/videos/demo.mp4", trimStartSec: 30, trimEndSec: 150 });
    expect(host.args("remove_analysis_media")).toEqual({ sessionId: state.sessionId });
    expect(useEditorStore.getState()).toMatchObject({ title: "手順書", chapters: manual.chapters, isSaved: false });
    expect(vi.mocked(fetchTranscript).mock.calls[0].slice(0, 4)).toEqual(["/tmp/s/audio.mp3", "http://127.0.0.1:9", "as_1", "auto"]);
    expect(vi.mocked(analyzeVideo).mock.calls[0][5]).toBe("ja");
  });

  it("annotates step by step with the previous step of the same chapter, then the progress rises to 95", async () => {
    const manual = manualOf([step("img_0001", "00:01"), step("img_0002", "00:02", [])], [step("img_0003", "00:03"), step("img_0004", "00:04")]);
    vi.mocked(autoAnnotateStep).mockImplementation(async (_path, s) => {
      if (s.imageId === "img_0001") return { annotations: [], crop: { x1: 100, y1: 50, x2: 300, y2: 250 }, imageSize: { width: 1000, height: 500 } };
      if (s.imageId === "img_0003") throw new Error("vision failed");
      return null;
    });
    const { seen, progress, steps } = await run({ start: 0, end: 100, manual, autoAnnotation: true });
    expect(seen.map((entry) => entry.status).slice(-3)).toEqual(["EXTRACTING_IMAGES", "AUTO_ANNOTATING", "EDITING"]);
    expect(progress.slice(-6)).toEqual([40, 50, 61, 73, 84, 95]);
    const calls = vi.mocked(autoAnnotateStep).mock.calls;
    expect(calls.map((call) => call[0])).toEqual([1, 2, 3, 4].map((n) => `/tmp/Quorvalent/session_1/screenshots/img_000${n}.png`));
    expect(calls.map((call) => call[6])).toEqual([
      null,
      { imagePath: "/tmp/Quorvalent/session_1/screenshots/img_0001.png", actions: ["クリック"] },
      null,
      { imagePath: "/tmp/Quorvalent/session_1/screenshots/img_0003.png", actions: ["クリック"] },
    ]);
    expect(calls[0].slice(3, 5)).toEqual(["http://127.0.0.1:9", "as_1"]);
    expect(steps[0].cropRect).toEqual({ x: 0.1, y: 0.1, width: 0.2, height: 0.4 });
    expect(steps[0].annotations).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith("Auto-annotation skipped for step:", "手順 img_0003", expect.any(Error));
    expect(useAppStore.getState().analysisStatus).toBe("EDITING");
  });

  it("keeps the light video for the review, which may upload it again, and removes both files after it", async () => {
    let removed = false;
    let removedBeforeReview: boolean | undefined;
    const { host } = await run({
      proxy: () =>
        vi.mocked(validateStructure).mockImplementation(async (_uri, current) => {
          removedBeforeReview = removed;
          return { manual: current, cuts: [] };
        }),
      onCommand: (cmd) => {
        if (cmd === "remove_analysis_media") removed = true;
      },
    });
    expect(removedBeforeReview).toBe(false);
    expect(host.count("remove_analysis_media")).toBe(1);
  });

  it("still opens the editor when closing the session fails", async () => {
    const { state } = await run({
      onCommand: (cmd) => {
        if (cmd === "finish_analysis_session") throw "解析セッションの完了に失敗しました: 500";
      },
    });
    expect(state.currentPage).toBe("editor");
    expect(console.warn).toHaveBeenCalledWith("解析セッションの完了通知に失敗しました");
  });

  it("hands the editor's notice what the first answer and the review had cut", async () => {
    const first: AnswerCut = { chapter: 1, step: 2, member: "actions", unit: "entries", given: 60, kept: 50 };
    const review: AnswerCut = { chapter: 1, step: 1, member: "notes", unit: "characters", given: 12_004, kept: 10_000 };
    const { state, manual } = await run({
      cuts: [first],
      proxy: () => vi.mocked(validateStructure).mockImplementation(async (_uri, current) => ({ manual: current, cuts: [review] })),
    });
    expect(state.currentPage).toBe("editor");
    expect(useEditorStore.getState().chapters).toEqual(manual.chapters);
    expect(useProjectNotices.getState().answerCuts).toEqual([first, review]);
  });
});

describe("failures and cancellation", () => {
  // Every host command a run makes, with the phase it belongs to.
  const phases = ["start_analysis_session", "extract_audio", "create_light_video", "select_stable_frames", "extract_screenshots"];

  it.each(phases)("a cancel during %s returns to READY silently with the session refunded once", async (phase) => {
    const { host, state } = await run({
      onCommand: (cmd) => {
        if (cmd === phase) useAppStore.getState().analysisAbortController?.abort();
      },
    });
    expect(state).toMatchObject({ analysisStatus: "READY", analysisError: null, analysisProgress: 0, sessionId: null, screenshotDir: null, currentPage: "main" });
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(host.args("refund_analysis_session")).toEqual({ sessionId: "as_1" });
    expect(host.count("finish_analysis_session")).toBe(0);
    expect(useEditorStore.getState().chapters).toEqual([]);
    expect(host.count("remove_analysis_media")).toBe(1);
    expect(host.args("remove_analysis_media")).toEqual({ sessionId: expect.stringMatching(/^session_\d+$/) });
  });

  it.each<[string, () => void]>([
    ["a proxy request cut by the cancel", () => vi.mocked(analyzeVideo).mockImplementation(async () => {
      useAppStore.getState().analysisAbortController?.abort();
      throw "Request canceled";
    })],
    ["a retry wait", () => vi.mocked(fetchTranscript).mockImplementation(async () => {
      useAppStore.getState().analysisAbortController?.abort();
      throw new DOMException("Operation cancelled", "AbortError");
    })],
    ["the review", () => vi.mocked(validateStructure).mockImplementation(async (_uri, current) => {
      useAppStore.getState().analysisAbortController?.abort();
      return { manual: current, cuts: [] };
    })],
  ])("a cancel during %s ends silently", async (_, proxy) => {
    const { host, state } = await run({ proxy });
    expect(state).toMatchObject({ analysisStatus: "READY", analysisError: null });
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(host.count("extract_screenshots")).toBe(0);
  });

  const refused = "HTTP request failed: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
  const refusedUrl = "解析セッションの開始に失敗しました: builder error: unsupported URL scheme file (file:///api/analyze/start)";
  const unsent = "HTTP request failed: 解析セッションの開始に失敗しました: error sending request for url (http://127.0.0.1:9/api/analyze/start)";
  it.each<[string, Scenario, string, string | null]>([
    ["a proxy request no connection took", { proxy: () => vi.mocked(analyzeVideo).mockRejectedValue(new TypeError(refused)) }, "AIサービスに接続できません。ネットワーク接続を確認して、もう一度お試しください。", refused],
    ["a session that could not be opened", { onCommand: (cmd) => { if (cmd === "start_analysis_session") throw unsent; } }, "AIサービスに接続できません。ネットワーク接続を確認して、もう一度お試しください。", unsent],
    ["a refusal of the proxy", { proxy: () => vi.mocked(analyzeVideo).mockRejectedValue(new Error("Gemini API: HTTP 503 Service Unavailable")) }, "Gemini API: HTTP 503 Service Unavailable", null],
    ["a session address the host refused", { onCommand: (cmd) => { if (cmd === "start_analysis_session") throw refusedUrl; } }, refusedUrl, null],
  ])("%s reads the catalogue's advice, with the technical words below it", async (_, scenario, message, detail) => {
    await i18n.changeLanguage("ja");
    const { state } = await run(scenario);
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: message, analysisErrorDetail: detail });
  });

  it.each<[string, Scenario, string, number]>([
    ["the audio", { onCommand: (cmd) => { if (cmd === "extract_audio") throw "音声データが検出されませんでした（音声なしの動画の可能性があります）"; } }, "音声データが検出されませんでした（音声なしの動画の可能性があります）", 0],
    ["the screenshots", { onCommand: (cmd) => { if (cmd === "extract_screenshots") throw "不正な image_id です: a/b"; } }, "不正な image_id です: a/b", 40],
    ["the generation", { proxy: () => vi.mocked(analyzeVideo).mockRejectedValue(new Error("Gemini API: HTTP 503 Service Unavailable")) }, "Gemini API: HTTP 503 Service Unavailable", 20],
  ])("a failure of %s refunds the session before the error shows, keeping the last progress", async (_, scenario, message, progress) => {
    const order: string[] = [];
    const unsubscribe = useAppStore.subscribe((state, before) => {
      if (state.analysisStatus === "ERROR" && before.analysisStatus !== "ERROR") order.push("error shown");
    });
    const onCommand = scenario.onCommand;
    const { host, state } = await run({
      ...scenario,
      onCommand: (cmd, args) => {
        if (cmd === "refund_analysis_session") order.push("refund");
        onCommand?.(cmd, args);
      },
    });
    unsubscribe();
    expect(order).toEqual(["refund", "error shown"]);
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: message, analysisProgress: progress, currentPage: "main" });
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(state.sessionId).toMatch(/^session_/);
    expect(host.args("remove_analysis_media")).toEqual({ sessionId: state.sessionId });
    expect(host.count("remove_analysis_media")).toBe(1);
  });

  it("refunds nothing when the session cannot be opened", async () => {
    const { host, state } = await run({
      onCommand: (cmd) => {
        if (cmd === "start_analysis_session") throw "未認証です。ログインしてください。";
      },
    });
    expect(state.analysisError).toBe("未認証です。ログインしてください。");
    expect(host.count("refund_analysis_session")).toBe(0);
  });

  it("a newer run is not reset by the one it replaced", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    vi.mocked(fetchTranscript).mockImplementation(() => new Promise(() => {}));
    vi.mocked(fetchTranscript).mockImplementationOnce(async () => {
      await held;
      return "old";
    });
    const settings = defaultSettings();
    useSettingsStore.setState({ settings });
    const host = installHost({});
    startAnalysis({ videoInfo: video, trimStartSec: 0, trimEndSec: 10 });
    await vi.waitFor(() => expect(fetchTranscript).toHaveBeenCalled());
    const first = useAppStore.getState().analysisAbortController!;
    startAnalysis({ videoInfo: video, trimStartSec: 0, trimEndSec: 10 });
    expect(first.signal.aborted).toBe(true);
    const second = useAppStore.getState().analysisAbortController;
    release();
    // The replaced run ends by refunding its session; what it does after
    // that has run once the host's immediate reply has been taken.
    await vi.waitFor(() => expect(host.count("refund_analysis_session")).toBe(1));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(useAppStore.getState()).toMatchObject({ analysisAbortController: second, analysisStatus: "TRANSCRIBING" });
    second?.abort();
  });
});

describe("a sign-in the service refuses", () => {
  const expired = "認証期限切れ";
  const tokenRefused = () => new ApiError("Gemini API: HTTP 401 Unauthorized", 401, false, true);
  it.each<[string, Scenario, { refunds: number; status: string; error?: string }]>([
    ["at the start", { onCommand: (cmd) => { if (cmd === "start_analysis_session") throw expired; } }, { refunds: 0, status: "READY" }],
    ["on the transcript", { proxy: () => vi.mocked(fetchTranscript).mockRejectedValue(tokenRefused()) }, { refunds: 1, status: "READY" }],
    ["on the generation", { proxy: () => vi.mocked(analyzeVideo).mockRejectedValue(tokenRefused()) }, { refunds: 1, status: "READY" }],
    ["on the review", { proxy: () => vi.mocked(validateStructure).mockRejectedValue(tokenRefused()) }, { refunds: 1, status: "READY" }],
    ["on an annotation", { autoAnnotation: true, proxy: () => vi.mocked(autoAnnotateStep).mockRejectedValue(tokenRefused()) }, { refunds: 1, status: "READY" }],
    ["on the finish, after the manual is made", { onCommand: (cmd) => { if (cmd === "finish_analysis_session") throw expired; } }, { refunds: 0, status: "EDITING" }],
    ["on the refund of a failed run, which still shows its failure", {
      onCommand: (cmd) => {
        if (cmd === "extract_audio") throw "音声データが検出されませんでした";
        if (cmd === "refund_analysis_session") throw expired;
      },
    }, { refunds: 1, status: "ERROR", error: "音声データが検出されませんでした" }],
  ])("%s signs out, keeping the work, after the refund", async (_, scenario, expected) => {
    useAuthStore.setState({ ...initialAuthState(), isAuthenticated: true, user: { id: "", email: "a@example.com" } });
    const { host, state } = await run(scenario);
    await vi.waitFor(() => expect(useAuthStore.getState().isAuthenticated).toBe(false));
    expect(useAuthStore.getState()).toMatchObject({ signInLapsed: true, error: expired, user: null });
    expect(host.count("auth_logout")).toBe(1);
    expect(host.count("refund_analysis_session")).toBe(expected.refunds);
    const names = host.calls.map(([name]) => name);
    if (expected.refunds > 0) expect(names.indexOf("refund_analysis_session")).toBeLessThan(names.indexOf("auth_logout"));
    expect(state.analysisStatus).toBe(expected.status);
    expect(state.analysisError).toBe(expected.error ?? null);
    if (expected.status === "EDITING") expect(useEditorStore.getState().chapters).toHaveLength(1);
  });

  it("other refusals leave the sign-in as it is", async () => {
    useAuthStore.setState({ ...initialAuthState(), isAuthenticated: true });
    const { host } = await run({ proxy: () => vi.mocked(analyzeVideo).mockRejectedValue(new ApiError("Gemini API: HTTP 401 Unauthorized", 401, false)) });
    expect(host.count("auth_logout")).toBe(0);
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
  });
});

describe("a recording that cannot be read to the trim end", () => {
  const hint = "; it may be damaged or still being written.";
  it.each<{ name: string; language: string; scenario: Scenario; message: string }>([
    {
      name: "cut after 13.9 of 150 s",
      language: "en",
      scenario: { start: 0, end: 150, videoSec: 150, recordingEnd: { data_end_sec: 13.9 } },
      message: `The recording can only be read up to 0:14 of 2:30${hint}`,
    },
    {
      name: "trimmed from 30 s, read for 20 s",
      language: "ja",
      scenario: { start: 30, end: 150, videoSec: 200, recordingEnd: { data_end_sec: 50, ends_early: true } },
      message: "録画は 3:20 のうち 0:50 までしか読み取れません。ファイルが壊れているか、まだ書き込み中の可能性があります。",
    },
    {
      name: "a file FFprobe cannot open",
      language: "en",
      scenario: { start: 0, end: 150, videoSec: 150, recordingEnd: { data_end_sec: null, index_end_sec: 0, ends_early: true } },
      message: `The recording can only be read up to 0:00 of 2:30${hint}`,
    },
    {
      name: "an AVI whose header counts more frames than it holds",
      language: "en",
      scenario: { start: 0, end: 12.1, videoSec: 12.1, recordingEnd: { data_end_sec: 12.1, index_end_sec: 20.1, ends_early: true } },
      message: `The recording can only be read up to 0:12 of 0:20${hint}`,
    },
  ])("stops before any AI request when $name, with the session refunded", async ({ language, scenario, message }) => {
    await i18n.changeLanguage(language);
    const { host, state } = await run(scenario);
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: message, currentPage: "main" });
    expect(fetchTranscript).not.toHaveBeenCalled();
    expect(analyzeVideo).not.toHaveBeenCalled();
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(host.count("finish_analysis_session")).toBe(0);
    expect(host.count("remove_analysis_media")).toBe(1);
  });

  it.each<[string, Scenario["recordingEnd"]]>([
    ["the data ends a little before the trim end", { data_end_sec: 148.5 }],
    ["the recording's end cannot be checked", "FFprobe バイナリの検索に失敗しました: not found"],
  ])("runs on when %s", async (_, recordingEnd) => {
    const { state } = await run({ start: 0, end: 150, videoSec: 150, recordingEnd });
    expect(state.analysisStatus).toBe("EDITING");
    expect(fetchTranscript).toHaveBeenCalled();
  });
});

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A transcript that answers only when told to, and stops with its signal. */
function heldTranscript() {
  let finish: (text: string) => void = () => {};
  let fail: (error: unknown) => void = () => {};
  let signal: AbortSignal | undefined;
  return {
    install: () =>
      vi.mocked(fetchTranscript).mockImplementation(
        (_path, _url, _session, _language, stop) =>
          new Promise((resolve, reject) => {
            signal = stop;
            finish = resolve;
            fail = reject;
            stop?.addEventListener("abort", () => reject(new DOMException("Transcription cancelled", "AbortError")));
          }),
      ),
    finish: (text: string) => finish(text),
    fail: (error: unknown) => fail(error),
    stopped: () => signal?.aborted,
  };
}

describe("the light video made while the transcript is fetched", () => {
  const status = () => useAppStore.getState().analysisStatus;

  it.each<{ first: string; shown: [string, number][] }>([
    { first: "the light video", shown: [["CREATING_LIGHT_VIDEO", 5], ["TRANSCRIBING", 15], ["ANALYZING_CONTENT", 20]] },
    { first: "the transcript", shown: [["CREATING_LIGHT_VIDEO", 5], ["ANALYZING_CONTENT", 20]] },
  ])("shows what is still awaited when $first is ready first", async ({ first, shown }) => {
    const transcript = heldTranscript();
    const { seen, progress, state } = await run({
      hold: "create_light_video",
      proxy: transcript.install,
      onCommand: (cmd) => {
        if (cmd !== "create_light_video") return;
        void (async () => {
          await vi.waitFor(() => expect(fetchTranscript).toHaveBeenCalled());
          if (first === "the light video") {
            release();
            await vi.waitFor(() => expect(status()).toBe("TRANSCRIBING"));
            transcript.finish("transcript");
          } else {
            transcript.finish("transcript");
            await tick();
            expect(status()).toBe("CREATING_LIGHT_VIDEO");
            release();
          }
        })();
      },
    });
    expect(seen.slice(1, 1 + shown.length)).toEqual(shown.map(([name, percent]) => ({ status: name, progress: percent })));
    expect(progress).toEqual([...shown.map(([, percent]) => percent), 35, 40, 95]);
    expect(state.analysisStatus).toBe("EDITING");
    expect(vi.mocked(analyzeVideo).mock.calls[0].slice(0, 2)).toEqual(["/tmp/s/light_video.mp4", "transcript"]);
  });

  it("ends with the light video's failure while the transcript is under way, its request stopped", async () => {
    const transcript = heldTranscript();
    const { host, state } = await run({
      proxy: transcript.install,
      onCommand: (cmd) => {
        if (cmd === "create_light_video") throw "軽量動画の生成に失敗しました: FFmpeg exited with code 1";
      },
    });
    expect(fetchTranscript).toHaveBeenCalled();
    expect(transcript.stopped()).toBe(true);
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: "軽量動画の生成に失敗しました: FFmpeg exited with code 1", analysisProgress: 5 });
    expect(analyzeVideo).not.toHaveBeenCalled();
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(host.count("remove_analysis_media")).toBe(1);
    // Nothing was left going on the host.
    expect(host.count("plugin:event|emit")).toBe(0);
  });

  it("stops the light video when the transcript fails, and takes no late answer of it", async () => {
    const transcript = heldTranscript();
    const { host, state } = await run({
      hold: "create_light_video",
      proxy: transcript.install,
      onCommand: (cmd) => {
        if (cmd === "create_light_video") setTimeout(() => transcript.fail(new Error("Whisper API: HTTP 500 Internal Server Error")), 0);
      },
    });
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: "Whisper API: HTTP 500 Internal Server Error", analysisProgress: 5 });
    const names = host.calls.map(([name]) => name);
    expect(host.args("plugin:event|emit")).toEqual({ event: "analysis:cancelled" });
    expect(names.indexOf("plugin:event|emit")).toBeLessThan(names.indexOf("refund_analysis_session"));
    expect(names.indexOf("plugin:event|emit")).toBeLessThan(names.indexOf("remove_analysis_media"));
    expect(host.count("refund_analysis_session")).toBe(1);
    release();
    await tick();
    expect(useAppStore.getState()).toMatchObject({ analysisStatus: "ERROR", analysisProgress: 5 });
    expect(analyzeVideo).not.toHaveBeenCalled();
  });

  it("a cancel while both are under way stops both and ends silently", async () => {
    const transcript = heldTranscript();
    const { host, state } = await run({
      hold: "create_light_video",
      proxy: transcript.install,
      onCommand: (cmd) => {
        if (cmd === "create_light_video") setTimeout(() => useAppStore.getState().analysisAbortController?.abort(), 0);
      },
    });
    expect(state).toMatchObject({ analysisStatus: "READY", analysisError: null, analysisProgress: 0 });
    expect(transcript.stopped()).toBe(true);
    expect(host.count("plugin:event|emit")).toBe(1);
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(host.count("remove_analysis_media")).toBe(1);
    release();
    transcript.finish("late");
    await tick();
    expect(useAppStore.getState()).toMatchObject({ analysisStatus: "READY", analysisProgress: 0 });
    expect(analyzeVideo).not.toHaveBeenCalled();
  });
});

describe("stable frames chosen while the review is under way", () => {
  const first = () => manualOf([step("img_0001", "00:15"), step("img_0002", "1:05")]);
  const stableCalls = (host: ReturnType<typeof installHost>) =>
    host.calls.filter(([cmd]) => cmd === "select_stable_frames").map(([, args]) => args.timestamps);

  it.each<{ name: string; reviewed: AnalysisResult | null; sent: number[][]; imageTimes: string[] }>([
    { name: "an unchanged review asks for nothing more", reviewed: null, sent: [[45, 95]], imageTimes: ["00:17", "01:07"] },
    {
      name: "a moved step's time is chosen again, alone",
      reviewed: manualOf([step("img_0001", "00:15"), step("img_0002", "1:10")]),
      sent: [[45, 95], [100]],
      imageTimes: ["00:17", "01:12"],
    },
    {
      name: "an added step at a known time asks for nothing more",
      reviewed: manualOf([step("img_0001", "00:15")], [step("img_0002", "1:05"), step("img_0003", "00:15")]),
      sent: [[45, 95]],
      imageTimes: ["00:17", "01:07", "00:17"],
    },
  ])("$name", async ({ reviewed, sent, imageTimes }) => {
    let asked = 0;
    let askedBeforeReview = 0;
    const { host, state } = await run({
      manual: first(),
      stable: (times) => times.map((time) => time + 2),
      onCommand: (cmd) => {
        if (cmd === "select_stable_frames") asked += 1;
      },
      proxy: () =>
        vi.mocked(validateStructure).mockImplementation(async (_uri, current) => {
          await tick();
          askedBeforeReview = asked;
          return { manual: reviewed ?? current, cuts: [] };
        }),
    });
    expect(askedBeforeReview).toBe(1);
    expect(stableCalls(host)).toEqual(sent);
    const steps = useEditorStore.getState().chapters.flatMap((chapter) => chapter.steps);
    expect(steps.map((s) => s.imageTime)).toEqual(imageTimes);
    expect(state.analysisStatus).toBe("EDITING");
  });

  it("stops the frames chosen ahead when the review fails, and takes no late answer of them", async () => {
    const { host, state } = await run({
      hold: "select_stable_frames",
      proxy: () => vi.mocked(validateStructure).mockRejectedValue(new Error("the review could not be sent")),
    });
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: "the review could not be sent", analysisProgress: 35 });
    const names = host.calls.map(([name]) => name);
    expect(host.args("plugin:event|emit")).toEqual({ event: "analysis:cancelled" });
    expect(names.indexOf("plugin:event|emit")).toBeLessThan(names.indexOf("refund_analysis_session"));
    release();
    await tick();
    expect(useAppStore.getState()).toMatchObject({ analysisStatus: "ERROR", analysisProgress: 35 });
    expect(host.count("extract_screenshots")).toBe(0);
  });

  it("a cancel during the review stops the frames chosen ahead and ends silently", async () => {
    const { host, state } = await run({
      hold: "select_stable_frames",
      proxy: () =>
        vi.mocked(validateStructure).mockImplementation(async () => {
          useAppStore.getState().analysisAbortController?.abort();
          throw new DOMException("Operation cancelled", "AbortError");
        }),
    });
    expect(state).toMatchObject({ analysisStatus: "READY", analysisError: null });
    expect(host.count("plugin:event|emit")).toBe(1);
    expect(host.count("refund_analysis_session")).toBe(1);
    release();
    await tick();
    expect(host.count("extract_screenshots")).toBe(0);
  });
});

describe("a cancel while the host works", () => {
  // The command answers only when released; the cancel comes while it works.
  const runCancelledDuring = (phase: string) =>
    run({
      hold: phase,
      onCommand: (cmd) => {
        if (cmd === phase) setTimeout(() => useAppStore.getState().analysisAbortController?.abort(), 0);
      },
    });

  it.each(["extract_audio", "create_light_video", "select_stable_frames", "extract_screenshots"])(
    "does not wait for %s: the run ends at once with the session refunded",
    async (phase) => {
      const { host, state } = await runCancelledDuring(phase);
      expect(state).toMatchObject({ analysisStatus: "READY", analysisError: null, currentPage: "main" });
      expect(host.count("refund_analysis_session")).toBe(1);
      expect(host.count("finish_analysis_session")).toBe(0);
      release();
    },
  );

  it.each(["extract_audio", "create_light_video", "select_stable_frames", "extract_screenshots"])(
    "tells the host once of a cancel during %s, before the refund, so it stops the command",
    async (phase) => {
      const { host } = await runCancelledDuring(phase);
      const names = host.calls.map(([name]) => name);
      expect(host.count("plugin:event|emit")).toBe(1);
      expect(host.args("plugin:event|emit")).toEqual({ event: "analysis:cancelled" });
      expect(names.indexOf("plugin:event|emit")).toBeLessThan(names.indexOf("refund_analysis_session"));
      release();
    },
  );

  it.each(["extract_audio", "create_light_video"])(
    "removes the media of a cancel during %s only after telling the host, so the stopped command writes nothing after it",
    async (phase) => {
      const { host } = await runCancelledDuring(phase);
      const names = host.calls.map(([name]) => name);
      expect(names.filter((name) => name === "remove_analysis_media")).toHaveLength(1);
      expect(names.indexOf("remove_analysis_media")).toBeGreaterThan(names.indexOf("plugin:event|emit"));
      release();
    },
  );

  it("does not tell the host of a cancel when the run ended, nor of its end", async () => {
    let controller: AbortController | null = null;
    const { host, state } = await run({
      onCommand: (cmd) => {
        if (cmd === "extract_screenshots") controller = useAppStore.getState().analysisAbortController;
      },
    });
    expect(state.analysisStatus).toBe("EDITING");
    controller!.abort();
    expect(host.count("plugin:event|emit")).toBe(0);
  });

  it("ends a cancelled run as usual when the host cannot be told", async () => {
    const { host, state } = await run({
      hold: "create_light_video",
      onCommand: (cmd) => {
        if (cmd === "create_light_video") setTimeout(() => useAppStore.getState().analysisAbortController?.abort(), 0);
        if (cmd === "plugin:event|emit") throw "The desktop host is not available";
      },
    });
    expect(state).toMatchObject({ analysisStatus: "READY", analysisError: null });
    expect(host.count("refund_analysis_session")).toBe(1);
    await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith("[analysis] the host could not be told of the cancel:", "The desktop host is not available"));
    release();
  });

  it("refunds a session that opens only after the cancel", async () => {
    const { host, state } = await run({
      hold: "start_analysis_session",
      onCommand: (cmd) => {
        if (cmd === "start_analysis_session") setTimeout(() => useAppStore.getState().analysisAbortController?.abort(), 0);
      },
    });
    expect(state.analysisStatus).toBe("READY");
    expect(host.count("refund_analysis_session")).toBe(0);
    release();
    await vi.waitFor(() => expect(host.args("refund_analysis_session")).toEqual({ sessionId: "as_1" }));
  });
});

describe("a window closed during a run", () => {
  it("cancels the run and waits for its refund", async () => {
    useSettingsStore.setState({ settings: defaultSettings() });
    const host = installHost({ hold: "create_light_video" });
    vi.mocked(fetchTranscript).mockResolvedValue("transcript");
    startAnalysis({ videoInfo: video, trimStartSec: 0, trimEndSec: 10 });
    await vi.waitFor(() => expect(host.count("create_light_video")).toBe(1));
    expect(isAnalysisRunning()).toBe(true);
    await cancelAnalysisBeforeClose();
    expect(host.count("refund_analysis_session")).toBe(1);
    expect(isAnalysisRunning()).toBe(false);
    release();
  });

  it("gives up waiting for a refund that does not answer", async () => {
    useSettingsStore.setState({ settings: defaultSettings() });
    const host = installHost({ hold: "refund_analysis_session" });
    vi.mocked(fetchTranscript).mockImplementation(
      (_path, _url, _session, _language, signal) =>
        new Promise((_, reject) => signal?.addEventListener("abort", () => reject("Request canceled"))),
    );
    startAnalysis({ videoInfo: video, trimStartSec: 0, trimEndSec: 10 });
    await vi.waitFor(() => expect(fetchTranscript).toHaveBeenCalled());
    const started = Date.now();
    await cancelAnalysisBeforeClose(200);
    expect(Date.now() - started).toBeLessThan(5000);
    expect(host.count("refund_analysis_session")).toBe(1);
    release();
  });
});

describe("the error a user reads", () => {
  const tooMany = new JsonRepairError("the answer has 501 steps, more than 500", {
    key: "analysis.errors.tooManySteps",
    values: { count: 501, limit: 500 },
  });
  const unreadable = new JsonRepairError("the proxy's reply is no JSON: Unexpected token \u0000", {
    key: "analysis.errors.unreadableReply",
    detail: "Unexpected token \u0000",
  });
  it.each<[string, string, JsonRepairError, string]>([
    ["too many steps", "ja", tooMany, "AIの応答の手順が多すぎます（501 件、上限 500 件）。動画を短く区切って解析してください。"],
    ["too many steps", "en", tooMany, "The AI's answer has too many steps (501; at most 500). Please analyse a shorter part of the video."],
    ["a reply that is no JSON", "en", unreadable, "The AI service sent a reply that could not be read. Please try again in a while."],
  ])("is the catalogue's message for %s in %s, the detail only in the log", async (_, language, error, message) => {
    await i18n.changeLanguage(language);
    const { state } = await run({ proxy: () => vi.mocked(analyzeVideo).mockRejectedValue(error) });
    expect(state).toMatchObject({ analysisStatus: "ERROR", analysisError: message });
    expect(state.analysisError).not.toContain("\u0000");
    expect(vi.mocked(console.error).mock.calls.flat().join(" ")).toContain(error.message.slice(0, 20));
  });
});
