import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { type AnalysisStatus, initialAppState, type SelectedVideo, useAppStore } from "@/state/appStore";
import { ConfirmDialogProvider } from "@/ui/ConfirmDialog";
import { defaultSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { i18n } from "@/i18n";
import { MainPage } from "./MainPage";

const bridge = vi.hoisted(() => ({
  invoke: vi.fn(),
  loadStore: vi.fn(),
  onDragDropEvent: vi.fn(async () => () => {}),
  openDialog: vi.fn(),
  openUrl: vi.fn(),
  getAppVersion: vi.fn(async () => "1.0.0"),
  convertFileSrc: (path: string) => "asset://localhost/" + encodeURIComponent(path),
  mediaFileSrc: (path: string) => "http://127.0.0.1:4000/token/" + encodeURIComponent(path),
}));
vi.mock("@/bridge", () => bridge);

const analysis = vi.hoisted(() => ({ startAnalysis: vi.fn() }));
vi.mock("@/analysis/startAnalysis", () => analysis);

// jsdom lays nothing out; the split view only needs the observer to exist.
class NoResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}
vi.stubGlobal("ResizeObserver", NoResizeObserver);

const stored = { set: vi.fn(async () => {}), save: vi.fn(async () => {}), get: vi.fn(async () => undefined) };

function indexOf(count: number) {
  return JSON.stringify({ projects: Array.from({ length: count }, (_, i) => ({ id: `p${i}`, title: `Project ${i}` })) });
}

beforeEach(async () => {
  vi.clearAllMocks();
  useAppStore.setState(initialAppState());
  useSettingsStore.setState({ settings: defaultSettings(), saveError: null });
  localStorage.clear();
  await i18n.changeLanguage("en");
  bridge.loadStore.mockResolvedValue(stored);
  bridge.invoke.mockImplementation(async (cmd: string) => (cmd === "load_project_index" ? indexOf(0) : null));
});

function video(overrides: Partial<SelectedVideo> = {}): SelectedVideo {
  return { filename: "demo.mp4", filePath: "/v/demo.mp4", durationSec: 60, resolution: "1280x720", codec: "H.264", fileSize: 999, ...overrides };
}

function withVideo(record = video()) {
  useAppStore.getState().setVideoInfo(record);
}

// The project list asks its questions through the shared confirm dialog.
const renderPage = () =>
  render(
    <ConfirmDialogProvider>
      <MainPage />
    </ConfirmDialogProvider>,
  );

const analyzeButton = () => screen.getByTestId("analyze-button");

describe("what the page shows", () => {
  it.each<AnalysisStatus>([
    "EXTRACTING_AUDIO",
    "TRANSCRIBING",
    "CREATING_LIGHT_VIDEO",
    "ANALYZING_CONTENT",
    "VALIDATING_STRUCTURE",
    "EXTRACTING_IMAGES",
    "AUTO_ANNOTATING",
    "GENERATING_OUTPUT",
    "COMPLETED",
  ])("hands the whole window to the analysing view while %s", (status) => {
    withVideo();
    useAppStore.setState({ analysisStatus: status });
    renderPage();
    expect(screen.getByTestId("analyzing-view")).toBeInTheDocument();
    expect(screen.queryByTestId("main-header")).toBeNull();
    expect(screen.queryByTestId("video-preview-section")).toBeNull();
  });

  it.each([
    ["no video", null, "READY", { dropzone: true, preview: false, buttons: false }],
    ["a video restored without a path", video({ filePath: "" }), "READY", { dropzone: true, preview: false, buttons: false }],
    ["a chosen video", video(), "READY", { dropzone: false, preview: true, buttons: true }],
    ["a failed run", video(), "ERROR", { dropzone: false, preview: true, buttons: true }],
    ["a run handed to the editor", video(), "EDITING", { dropzone: false, preview: true, buttons: false }],
  ] as const)("with %s", (_case, record, status, expected) => {
    if (record) withVideo(record);
    useAppStore.setState({ analysisStatus: status });
    renderPage();
    expect(screen.getByTestId("main-header")).toBeInTheDocument();
    expect(screen.queryByTestId("video-dropzone") !== null).toBe(expected.dropzone);
    expect(screen.queryByTestId("video-preview-section") !== null).toBe(expected.preview);
    expect(screen.queryByTestId("analyze-button") !== null).toBe(expected.buttons);
  });

  it.each([
    ["ERROR", "pipeline exploded", true],
    ["ERROR", "", false],
    ["ERROR", null, false],
    ["READY", "stale message", false],
  ] as const)("status %s with message %j shows the failure box: %s", (status, message, shown) => {
    withVideo();
    useAppStore.setState({ analysisStatus: status, analysisError: message });
    renderPage();
    const box = screen.queryByTestId("analysis-error");
    expect(box !== null).toBe(shown);
    if (shown) expect(box).toHaveTextContent(`Analysis failed: ${message}`);
    expect(analyzeButton()).toBeInTheDocument();
  });

  it("keeps the failure box after the video is changed", () => {
    withVideo();
    useAppStore.setState({ analysisStatus: "ERROR", analysisError: "pipeline exploded" });
    renderPage();
    fireEvent.click(screen.getByText("Change Video"));
    expect(useAppStore.getState()).toMatchObject({ videoInfo: null, analysisStatus: "ERROR" });
    expect(screen.getByTestId("video-dropzone")).toBeInTheDocument();
    expect(screen.getByTestId("analysis-error")).toBeInTheDocument();
  });

  it.each([
    [0, null],
    [1, "1 items"],
    [7, "7 items"],
  ])("a project count of %s reads %j", async (count, text) => {
    bridge.invoke.mockImplementation(async (cmd: string) => (cmd === "load_project_index" ? indexOf(count) : null));
    renderPage();
    if (text) expect(await screen.findByTestId("project-count")).toHaveTextContent(text);
    else {
      await waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith("load_project_index"));
      expect(screen.queryByTestId("project-count")).toBeNull();
    }
  });
});

describe("the start button", () => {
  it.each([
    ["a whole video", null, null, true],
    ["a trim error", "trim.errorStartAfterEnd", null, false],
    ["a trim warning", null, "trim.warningTooShort", true],
  ] as const)("with %s is enabled: %s", (_case, trimError, trimWarning, enabled) => {
    withVideo();
    useAppStore.setState({ trimError, trimWarning, videoWarning: "Video is under 5 seconds." });
    renderPage();
    if (enabled) expect(analyzeButton()).toBeEnabled();
    else expect(analyzeButton()).toBeDisabled();
  });

  it("asks for consent first, starts with the range of the moment on agreeing, then starts at once", async () => {
    withVideo();
    renderPage();
    fireEvent.click(analyzeButton());
    expect(await screen.findByTestId("ai-consent-dialog")).toBeInTheDocument();
    expect(analysis.startAnalysis).not.toHaveBeenCalled();

    act(() => useAppStore.getState().setTrimRange(4, 30));
    fireEvent.click(screen.getByTestId("ai-consent-agree"));
    expect(analysis.startAnalysis).toHaveBeenCalledWith({ videoInfo: video(), trimStartSec: 4, trimEndSec: 30 });
    expect(useSettingsStore.getState().settings.preferences.aiConsentAccepted).toBe(true);
    await waitFor(() => expect(screen.queryByTestId("ai-consent-dialog")).toBeNull());

    fireEvent.click(analyzeButton());
    expect(analysis.startAnalysis).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId("ai-consent-dialog")).toBeNull();
  });

  it("starts nothing when the consent is declined, and asks again next time", async () => {
    withVideo();
    renderPage();
    fireEvent.click(analyzeButton());
    fireEvent.click(await screen.findByTestId("ai-consent-cancel"));
    await waitFor(() => expect(screen.queryByTestId("ai-consent-dialog")).toBeNull());
    expect(analysis.startAnalysis).not.toHaveBeenCalled();
    expect(useSettingsStore.getState().settings.preferences.aiConsentAccepted).toBe(false);
    fireEvent.click(analyzeButton());
    expect(await screen.findByTestId("ai-consent-dialog")).toBeInTheDocument();
  });
});

describe("settings", () => {
  it("opens the settings dialog with Ctrl+, and keeps it open when pressed again", async () => {
    renderPage();
    const press = () => {
      const event = new KeyboardEvent("keydown", { key: ",", ctrlKey: true, bubbles: true, cancelable: true });
      act(() => void window.dispatchEvent(event));
      return event;
    };
    expect(press().defaultPrevented).toBe(true);
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
    press();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });
});
