import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import type { DragDropEvent, VideoInfo } from "@/bridge";
import { i18n } from "@/i18n";
import { VideoDropZone } from "./VideoDropZone";

const bridge = vi.hoisted(() => ({
  invoke: vi.fn(),
  openDialog: vi.fn(),
  onDragDropEvent: vi.fn(),
}));
vi.mock("@/bridge", () => bridge);

let dropHandler: ((event: DragDropEvent) => void) | null;
const unlisten = vi.fn();

beforeEach(async () => {
  useAppStore.setState(initialAppState());
  await i18n.changeLanguage("en");
  dropHandler = null;
  bridge.onDragDropEvent.mockImplementation(async (handler: (event: DragDropEvent) => void) => {
    dropHandler = handler;
    return unlisten;
  });
});

afterEach(() => vi.clearAllMocks());

function probed(overrides: Partial<VideoInfo> = {}): VideoInfo {
  return { filename: "demo.mp4", duration_sec: 60, resolution: "1920x1080", codec: "H.264", file_size: 1234, ...overrides };
}

async function mountZone() {
  render(<VideoDropZone />);
  await waitFor(() => expect(dropHandler).not.toBeNull());
}

async function drop(...paths: string[]) {
  await act(async () => dropHandler!({ type: "drop", paths, position: { x: 1, y: 1 } }));
}

const supported = ".mp4, .mov, .avi, .mkv";

describe("checking a dropped path", () => {
  it.each([
    {
      name: "an upper-case extension is accepted",
      path: "/videos/DEMO.MP4",
      info: probed(),
      error: null,
      accepted: true,
    },
    {
      name: "a path without any dot names an empty extension",
      path: "/videos/recording",
      info: null,
      error: `Unsupported video format (). Supported: ${supported}`,
      accepted: false,
    },
    {
      name: "a dotted folder over an extensionless file names everything from that dot",
      path: "/home/me/my.videos/recording",
      info: null,
      error: `Unsupported video format (.videos/recording). Supported: ${supported}`,
      accepted: false,
    },
    {
      name: "an empty file is refused before its length is looked at",
      path: "/v/empty.mp4",
      info: probed({ file_size: 0, duration_sec: 5000 }),
      error: "File size is 0 bytes. Please select a valid video file.",
      accepted: false,
    },
    {
      name: "exactly 1200 s is accepted",
      path: "/v/long.mkv",
      info: probed({ duration_sec: 1200.0 }),
      error: null,
      accepted: true,
    },
    {
      name: "1200.4 s is refused and reads 20:00",
      path: "/v/long.mkv",
      info: probed({ duration_sec: 1200.4 }),
      error: "Video exceeds 20 minutes (20:00). Please select a video under 20 minutes.",
      accepted: false,
    },
    {
      name: "1259.6 s reads 21:00",
      path: "/v/long.mov",
      info: probed({ duration_sec: 1259.6 }),
      error: "Video exceeds 20 minutes (21:00). Please select a video under 20 minutes.",
      accepted: false,
    },
    {
      name: "a recording starting an hour late is judged by its length, not by where it ends",
      path: "/v/cut from a stream.mp4",
      info: probed({ duration_sec: 3616, length_sec: 16 }),
      error: null,
      accepted: true,
    },
    {
      name: "a recording over 20 minutes from its first timestamp reads that length",
      path: "/v/cut from a stream.mkv",
      info: probed({ duration_sec: 4800, length_sec: 1200.4 }),
      error: "Video exceeds 20 minutes (20:00). Please select a video under 20 minutes.",
      accepted: false,
    },
    {
      name: "a recording without a sound track is refused before any analysis",
      path: "/v/silent.mp4",
      info: probed({ length_sec: 60, has_audio: false }),
      error: "No audio data was detected (the video may have no sound).",
      accepted: false,
    },
    {
      name: "a recording with sound is accepted",
      path: "/v/with sound.mp4",
      info: probed({ length_sec: 60, has_audio: true }),
      error: null,
      accepted: true,
    },
  ])("$name", async ({ path, info, error, accepted }) => {
    if (info) bridge.invoke.mockResolvedValue(info);
    await mountZone();
    await drop(path);
    const state = useAppStore.getState();
    expect(state.videoError).toBe(error);
    expect(state.videoInfo?.filePath ?? null).toBe(accepted ? path : null);
    expect(bridge.invoke).toHaveBeenCalledTimes(info ? 1 : 0);
    if (info) expect(bridge.invoke).toHaveBeenCalledWith("probe_video", { path });
    if (error) expect(screen.getByTestId("video-error")).toHaveTextContent(error);
  });

  it("hands the probed record to the store with the whole video as range", async () => {
    bridge.invoke.mockResolvedValue(probed({ duration_sec: 42.5 }));
    await mountZone();
    await drop("/v/a.avi");
    expect(useAppStore.getState()).toMatchObject({
      videoInfo: { filename: "demo.mp4", filePath: "/v/a.avi", durationSec: 42.5, resolution: "1920x1080", codec: "H.264", fileSize: 1234 },
      trimStartSec: 0,
      trimEndSec: 42.5,
      trimError: null,
      videoWarning: null,
    });
  });

  it("keeps the length from the first timestamp as the video's length and range", async () => {
    bridge.invoke.mockResolvedValue(probed({ duration_sec: 3616, length_sec: 16, has_audio: true }));
    await mountZone();
    await drop("/v/late.mp4");
    expect(useAppStore.getState()).toMatchObject({ videoInfo: { durationSec: 16 }, trimStartSec: 0, trimEndSec: 16 });
  });

  it("accepts a short video with a warning that survives the acceptance", async () => {
    bridge.invoke.mockResolvedValue(probed({ duration_sec: 3 }));
    await mountZone();
    await drop("/v/short.mp4");
    const state = useAppStore.getState();
    expect(state.videoWarning).toBe("Video is under 5 seconds. Analysis results may be insufficient.");
    expect(state.trimError).toBeNull();
  });

  it("accepts a video of no readable length but marks its empty range as an error", async () => {
    bridge.invoke.mockResolvedValue(probed({ duration_sec: 0 }));
    await mountZone();
    await drop("/v/nolength.mp4");
    const state = useAppStore.getState();
    expect(state.videoInfo?.durationSec).toBe(0);
    expect([state.trimStartSec, state.trimEndSec]).toEqual([0, 0]);
    expect(state.trimError).toBe("trim.errorStartAfterEnd");
    expect(state.videoWarning).toBe("Video is under 5 seconds. Analysis results may be insufficient.");
  });

  // The host's texts as the probe writes them: a fixed opening, then FFprobe's or the system's words.
  it.each<[string, string, string, string]>([
    [
      "a broken file",
      "動画ファイルの解析に失敗しました: exit=1 detail=[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55d0c8a0] moov atom not found\n/v/fake.mp4: Invalid data found when processing input path=/v/fake.mp4",
      "The video file could not be read. It may be damaged or in a format the app cannot open.",
      "動画ファイルを読み込めませんでした。ファイルが壊れているか、読み込めない形式です。",
    ],
    [
      "unreadable probe output",
      "FFprobe の出力を解析できませんでした: unexpected end",
      "The video file could not be read. It may be damaged or in a format the app cannot open.",
      "動画ファイルを読み込めませんでした。ファイルが壊れているか、読み込めない形式です。",
    ],
    [
      "sound without pictures",
      "映像ストリームが見つかりません（音声のみのファイルです）",
      "The file has no video, only sound. Please select a screen recording.",
      "映像がなく、音声のみのファイルです。画面録画の動画を選択してください。",
    ],
    [
      "a file that went away",
      "動画ファイルにアクセスできません: No such file or directory (path: /v/fake.mp4, ffprobe: /usr/bin/ffprobe)",
      "The video file cannot be opened. Please check that it still exists and that you may read it.",
      "動画ファイルを開けません。ファイルが存在し、読み取りできるか確認してください。",
    ],
    [
      "a failure the catalogue does not name",
      "必要な共有ライブラリが見つかりません。",
      "The video file could not be read. It may be damaged or in a format the app cannot open.",
      "動画ファイルを読み込めませんでした。ファイルが壊れているか、読み込めない形式です。",
    ],
  ])("shows the catalogue's message for %s, the host's text behind details, and keeps the previous video", async (_, hostText, en, ja) => {
    const previous = { filename: "old.mp4", filePath: "/v/old.mp4", durationSec: 9, resolution: "", codec: "", fileSize: 1 };
    vi.spyOn(console, "error").mockImplementation(() => {});
    for (const [language, message] of [["en", en], ["ja", ja]]) {
      await i18n.changeLanguage(language);
      useAppStore.getState().setVideoInfo(previous);
      bridge.invoke.mockRejectedValue(hostText);
      await mountZone();
      await drop("/v/fake.mp4");
      expect(useAppStore.getState().videoError).toBe(message);
      expect(useAppStore.getState().videoInfo).toBe(previous);
      expect(screen.getByTestId("video-error").textContent).toBe(message);
      expect(screen.getByTestId("video-error-details").textContent).toContain(hostText.slice(0, 40));
      cleanup();
      dropHandler = null;
    }
  });

  it("keeps an earlier warning when the extension is refused, and clears it once a probe starts", async () => {
    useAppStore.getState().setVideoWarning("earlier warning");
    await mountZone();
    await drop("/v/notes.txt");
    expect(useAppStore.getState().videoWarning).toBe("earlier warning");
    bridge.invoke.mockRejectedValue("動画ファイルではありません: /v/x.mp4");
    await drop("/v/x.mp4");
    expect(useAppStore.getState().videoWarning).toBeNull();
  });

  it("stores messages in the language of the moment they were set", async () => {
    await i18n.changeLanguage("ja");
    bridge.invoke.mockResolvedValue(probed({ file_size: 0 }));
    await mountZone();
    await drop("/v/empty.mp4");
    await act(() => i18n.changeLanguage("en"));
    expect(screen.getByTestId("video-error")).toHaveTextContent(
      "ファイルサイズが0バイトです。有効な動画ファイルを選択してください。",
    );
  });
});

describe("drag and drop", () => {
  it("checks only the first of several dropped files", async () => {
    bridge.invoke.mockResolvedValue(probed());
    await mountZone();
    await drop("/v/first.mp4", "/v/second.mp4", "/v/third.mp4");
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    expect(bridge.invoke).toHaveBeenCalledWith("probe_video", { path: "/v/first.mp4" });
  });

  it("does nothing for a drop without paths", async () => {
    await mountZone();
    await drop();
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(useAppStore.getState().videoError).toBeNull();
  });

  it("ignores every event while a probe runs, the highlight included", async () => {
    let finishProbe!: (info: VideoInfo) => void;
    bridge.invoke.mockReturnValue(new Promise<VideoInfo>((resolve) => (finishProbe = resolve)));
    await mountZone();
    await drop("/v/first.mp4");
    const zone = screen.getByTestId("video-dropzone");
    expect(zone).toHaveTextContent("Loading video...");

    await act(async () => dropHandler!({ type: "over", position: { x: 0, y: 0 } }));
    expect(zone.className).not.toContain("bg-primary/5");
    await drop("/v/second.mp4");
    fireEvent.click(zone);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    expect(bridge.openDialog).not.toHaveBeenCalled();

    await act(async () => finishProbe(probed()));
    expect(zone).toHaveTextContent("Drag & drop a video");
    expect(useAppStore.getState().videoInfo?.filePath).toBe("/v/first.mp4");
  });

  it("highlights from the first move over the window until leave or drop", async () => {
    await mountZone();
    const zone = screen.getByTestId("video-dropzone");
    await act(async () => dropHandler!({ type: "enter", paths: ["/v/a.mp4"], position: { x: 0, y: 0 } }));
    expect(zone.className).not.toContain("bg-primary/5");
    await act(async () => dropHandler!({ type: "over", position: { x: 0, y: 0 } }));
    expect(zone.className).toContain("bg-primary/5");
    await act(async () => dropHandler!({ type: "leave" }));
    expect(zone.className).not.toContain("bg-primary/5");
  });

  it("stops listening when it unmounts", async () => {
    render(<VideoDropZone />).unmount();
    await waitFor(() => expect(unlisten).toHaveBeenCalled());
  });
});

describe("the file dialog", () => {
  it("asks for one video file with the four extensions and checks the pick", async () => {
    bridge.openDialog.mockResolvedValue("/v/picked.mov");
    bridge.invoke.mockResolvedValue(probed());
    await mountZone();
    await act(async () => fireEvent.click(screen.getByTestId("video-dropzone")));
    expect(bridge.openDialog).toHaveBeenCalledWith({
      multiple: false,
      filters: [{ name: "Video Files", extensions: ["mp4", "mov", "avi", "mkv"] }],
    });
    await waitFor(() => expect(useAppStore.getState().videoInfo?.filePath).toBe("/v/picked.mov"));
  });

  it("leaves every message as it was when cancelled", async () => {
    useAppStore.setState({ videoError: "old error", videoWarning: "old warning" });
    bridge.openDialog.mockResolvedValue(null);
    await mountZone();
    await act(async () => fireEvent.click(screen.getByTestId("video-dropzone")));
    expect(useAppStore.getState()).toMatchObject({ videoError: "old error", videoWarning: "old warning" });
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it("says so when the dialog cannot open", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.openDialog.mockRejectedValue("dialog facility unavailable");
    await mountZone();
    await act(async () => fireEvent.click(screen.getByTestId("video-dropzone")));
    expect(screen.getByTestId("video-error")).toHaveTextContent("Failed to open file dialog");
  });
});
