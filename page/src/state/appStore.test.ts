import { beforeEach, describe, expect, it } from "vitest";
import { initialAppState, type SelectedVideo, useAppStore } from "./appStore";

const video = (durationSec: number): SelectedVideo => ({
  filename: "demo.mp4",
  filePath: "/videos/demo.mp4",
  durationSec,
  resolution: "1920x1080",
  codec: "H.264",
  fileSize: 1000,
});

beforeEach(() => useAppStore.setState(initialAppState()));

describe("setTrimRange", () => {
  it.each([
    [10, 10, "trim.errorStartAfterEnd", null],
    [12, 10, "trim.errorStartAfterEnd", null],
    [0, 4.9, null, "trim.warningTooShort"],
    [2, 4, null, "trim.warningTooShort"],
    [0, 5, null, null],
    [3, 600, null, null],
  ])("start %d, end %d gives error %s and warning %s", (start, end, error, warning) => {
    useAppStore.getState().setTrimRange(start, end);
    const state = useAppStore.getState();
    expect([state.trimStartSec, state.trimEndSec, state.trimError, state.trimWarning]).toEqual([start, end, error, warning]);
  });

  it("replaces an earlier message rather than keeping it", () => {
    useAppStore.getState().setTrimRange(10, 2);
    useAppStore.getState().setTrimRange(0, 30);
    expect(useAppStore.getState()).toMatchObject({ trimError: null, trimWarning: null });
  });
});

describe("video record", () => {
  it("starts a new video untrimmed, clears its messages and draws no trim warning for a short one", () => {
    const store = useAppStore.getState();
    store.setVideoWarning("old warning");
    store.setVideoError("old error");
    store.setTrimRange(5, 1);
    store.setVideoInfo(video(3));
    expect(useAppStore.getState()).toMatchObject({
      trimStartSec: 0,
      trimEndSec: 3,
      trimError: null,
      trimWarning: null,
      videoError: null,
      videoWarning: null,
    });
  });

  it("clearVideo leaves a failed analysis as it was", () => {
    const store = useAppStore.getState();
    store.setVideoInfo(video(60));
    store.setAnalysisStatus("ERROR");
    store.setAnalysisError("boom");
    store.clearVideo();
    expect(useAppStore.getState()).toMatchObject({ videoInfo: null, trimEndSec: 0, analysisStatus: "ERROR", analysisError: "boom" });
  });
});

describe("resets", () => {
  function startAnalysis(): AbortController {
    const store = useAppStore.getState();
    const controller = new AbortController();
    store.setVideoInfo(video(60));
    store.setTrimRange(2, 50);
    store.setCurrentPage("editor");
    store.openTemplateEditor();
    store.setAnalysisAbortController(controller);
    store.setAnalysisStatus("TRANSCRIBING");
    store.setAnalysisProgress(40);
    store.setSessionId("session_1");
    store.setScreenshotDir("shots-folder");
    store.setCurrentProjectId("p1");
    return controller;
  }

  it("resetAnalysisState keeps the video, trim range and page and does not abort", () => {
    const controller = startAnalysis();
    useAppStore.getState().resetAnalysisState();
    expect(controller.signal.aborted).toBe(false);
    expect(useAppStore.getState()).toMatchObject({
      analysisStatus: "READY",
      analysisProgress: 0,
      analysisAbortController: null,
      sessionId: null,
      screenshotDir: null,
      currentProjectId: null,
      trimStartSec: 2,
      trimEndSec: 50,
      currentPage: "editor",
      isTemplateEditorOpen: true,
    });
    expect(useAppStore.getState().videoInfo).not.toBeNull();
  });

  it("resetForLogout aborts the running analysis before clearing its handle, then restores every initial value", () => {
    const controller = startAnalysis();
    let handleWhenAborted: AbortController | null | undefined;
    controller.signal.addEventListener("abort", () => {
      handleWhenAborted = useAppStore.getState().analysisAbortController;
    });

    useAppStore.getState().resetForLogout();

    expect(controller.signal.aborted).toBe(true);
    expect(handleWhenAborted).toBe(controller);
    const { currentPage, videoInfo, trimEndSec, analysisStatus, analysisAbortController, isTemplateEditorOpen } =
      useAppStore.getState();
    expect({ currentPage, videoInfo, trimEndSec, analysisStatus, analysisAbortController, isTemplateEditorOpen }).toEqual({
      currentPage: "main",
      videoInfo: null,
      trimEndSec: 0,
      analysisStatus: "READY",
      analysisAbortController: null,
      isTemplateEditorOpen: false,
    });
  });

  it("resetForLogout without a running analysis only resets", () => {
    useAppStore.getState().setVideoInfo(video(10));
    expect(() => useAppStore.getState().resetForLogout()).not.toThrow();
    expect(useAppStore.getState().videoInfo).toBeNull();
  });
});
