import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, type SelectedVideo, useAppStore } from "@/state/appStore";
import { i18n } from "@/i18n";
import { VideoPreview } from "./VideoPreview";

const bridge = vi.hoisted(() => ({
  convertFileSrc: (path: string) => "asset://localhost/" + encodeURIComponent(path),
  mediaFileSrc: (path: string) => "http://127.0.0.1:4000/token/" + encodeURIComponent(path),
}));
vi.mock("@/bridge", () => bridge);

let objectUrls: number;
const revoked: string[] = [];

beforeEach(async () => {
  useAppStore.setState(initialAppState());
  await i18n.changeLanguage("en");
  objectUrls = 0;
  revoked.length = 0;
  // jsdom has no object URLs.
  vi.stubGlobal(
    "URL",
    class extends URL {
      static createObjectURL = vi.fn(() => `blob:page/${++objectUrls}`);
      static revokeObjectURL = vi.fn((url: string) => revoked.push(url));
    },
  );
});

afterEach(() => vi.unstubAllGlobals());

function video(overrides: Partial<SelectedVideo> = {}): SelectedVideo {
  return { filename: "demo.mp4", filePath: "/v/demo.mp4", durationSec: 100, resolution: "1280x720", codec: "H.264", fileSize: 5e9, ...overrides };
}

function choose(record: SelectedVideo) {
  act(() => useAppStore.getState().setVideoInfo(record));
}

/** Stands in for the web view's player: jsdom can neither play nor pause. */
function fakePlayer(element: HTMLVideoElement) {
  const player = { paused: true, time: 0 };
  Object.defineProperty(element, "paused", { configurable: true, get: () => player.paused });
  Object.defineProperty(element, "currentTime", {
    configurable: true,
    get: () => player.time,
    set: (value: number) => (player.time = value),
  });
  element.play = vi.fn(async () => {
    player.paused = false;
    fireEvent.play(element);
  });
  element.pause = vi.fn(() => {
    player.paused = true;
    fireEvent.pause(element);
  });
  /** Lets the picture run to `time` and reports it, as playback does. */
  const runTo = (time: number) => {
    player.time = time;
    fireEvent.timeUpdate(element);
  };
  return { player, runTo };
}

async function mountPlaying(record = video(), range?: [number, number]) {
  render(<VideoPreview />);
  choose(record);
  if (range) act(() => useAppStore.getState().setTrimRange(...range));
  const element = (await screen.findByTestId("video-preview")) as HTMLVideoElement;
  return { element, ...fakePlayer(element) };
}

describe("source of the picture", () => {
  it.each([
    ["mp4", "/v/demo.mp4"],
    ["upper-case MOV", "/v/DEMO.MOV"],
    ["mkv", "/v/a.b/demo.mkv"],
  ])("streams a %s file from the media endpoint without reading it", async (_case, path) => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    render(<VideoPreview />);
    choose(video({ filePath: path }));
    const element = await screen.findByTestId("video-preview");
    expect(element).toHaveAttribute("src", bridge.mediaFileSrc(path));
    expect(element).toHaveAttribute("preload", "metadata");
    expect(fetch).not.toHaveBeenCalled();
  });

  it("shows the loading ring and loads nothing for a record without a path", () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    render(<VideoPreview />);
    choose(video({ filePath: "" }));
    expect(screen.getByTestId("video-preview-loading")).toBeInTheDocument();
    expect(screen.queryByTestId("video-preview")).toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("renders nothing without a video", () => {
    const { container } = render(<VideoPreview />);
    expect(container).toBeEmptyDOMElement();
  });
});

describe("object URLs", () => {
  it("releases replaced, outdated and unmounted object URLs, and only those", async () => {
    let finishFirst!: (response: Response) => void;
    const responses = [
      new Promise<Response>((resolve) => (finishFirst = resolve)),
      Promise.resolve(new Response(new Blob(["b"]))),
      Promise.resolve(new Response(new Blob(["c"]))),
    ];
    vi.stubGlobal("fetch", vi.fn(() => responses.shift()));
    const { unmount } = render(<VideoPreview />);
    choose(video({ filePath: "/v/first.webm", fileSize: 10 }));
    choose(video({ filePath: "/v/second.webm", fileSize: 10 }));
    await waitFor(() => expect(screen.getByTestId("video-preview")).toHaveAttribute("src", "blob:page/1"));
    // The first load finishes last: its URL is outdated and must not take the element.
    await act(async () => finishFirst(new Response(new Blob(["a"]))));
    await waitFor(() => expect(revoked).toEqual(["blob:page/2"]));
    expect(screen.getByTestId("video-preview")).toHaveAttribute("src", "blob:page/1");

    choose(video({ filePath: "/v/third.webm", fileSize: 10 }));
    await waitFor(() => expect(screen.getByTestId("video-preview")).toHaveAttribute("src", "blob:page/3"));
    expect(revoked).toEqual(["blob:page/2", "blob:page/1"]);
    unmount();
    expect(revoked).toEqual(["blob:page/2", "blob:page/1", "blob:page/3"]);
  });

  it("does not try to release a streamed URL", async () => {
    const { unmount } = render(<VideoPreview />);
    choose(video());
    await screen.findByTestId("video-preview");
    unmount();
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
  });
});

describe("playback inside the trim range", () => {
  it("pauses exactly at the trim end and starts again from the trim start", async () => {
    const { element, player, runTo } = await mountPlaying(video(), [10, 20]);
    fireEvent.click(screen.getByTestId("play-pause-button"));
    expect(player.time).toBe(10);
    expect(player.paused).toBe(false);

    runTo(20.3);
    expect(element.pause).toHaveBeenCalledTimes(1);
    expect(player.time).toBe(20);
    // The seek back raises one more time update; it must not seek again.
    runTo(20);
    expect(element.pause).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByTestId("play-pause-button"));
    expect(player.time).toBe(10);
    expect(player.paused).toBe(false);
  });

  it("names its icon buttons after what they do now", async () => {
    await mountPlaying();
    const names = () => screen.getAllByRole("button").map((button) => button.getAttribute("aria-label"));
    expect(names()).toEqual(["Play", "Play", "Replay from start"]);
    fireEvent.click(screen.getByTestId("play-pause-button"));
    await waitFor(() => expect(names()).toEqual(["Pause", "Replay from start"]));
  });

  it("starts from the trim start when the position lies before it", async () => {
    const { player } = await mountPlaying(video(), [30, 60]);
    player.time = 5;
    fireEvent.click(screen.getByTestId("play-pause-button"));
    expect(player.time).toBe(30);
  });

  it("keeps the position when it is inside the range", async () => {
    const { player } = await mountPlaying(video(), [30, 60]);
    player.time = 42;
    fireEvent.click(screen.getByTestId("play-pause-button"));
    expect(player.time).toBe(42);
  });

  it("pauses at an end moved while playing", async () => {
    const { element, player, runTo } = await mountPlaying(video(), [0, 90]);
    fireEvent.click(screen.getByTestId("play-pause-button"));
    runTo(40);
    act(() => useAppStore.getState().setTrimRange(0, 45));
    runTo(45.2);
    expect(element.pause).toHaveBeenCalled();
    expect(player.time).toBe(45);
  });

  it("replays from the trim start", async () => {
    const { player } = await mountPlaying(video(), [12, 50]);
    player.time = 40;
    fireEvent.click(screen.getByTestId("replay-button"));
    expect(player.time).toBe(12);
    expect(player.paused).toBe(false);
  });

  it.each([
    [5, "00:00 / 00:30"],
    [25, "00:15 / 00:30"],
    [95, "00:30 / 00:30"],
  ])("the elapsed time at %s s of a 10-40 s range reads %s", async (time, text) => {
    const { player, runTo } = await mountPlaying(video(), [10, 40]);
    player.paused = true;
    runTo(time);
    expect(screen.getByTestId("video-time")).toHaveTextContent(text);
  });

  it("logs a refused play request and shows nothing", async () => {
    const debug = vi.spyOn(console, "debug").mockImplementation(() => {});
    const { element } = await mountPlaying();
    element.play = vi.fn(() => Promise.reject(new DOMException("not allowed", "NotAllowedError")));
    fireEvent.click(screen.getByTestId("play-pause-button"));
    await waitFor(() => expect(debug).toHaveBeenCalledWith("[video] play() rejected:", expect.any(DOMException)));
    expect(screen.queryByTestId("video-load-error")).toBeNull();
  });

  it("toggles with Space only while no element has the focus", async () => {
    const { element } = await mountPlaying();
    fireEvent.keyDown(screen.getByTestId("replay-button"), { code: "Space" });
    expect(element.play).not.toHaveBeenCalled();
    const event = new KeyboardEvent("keydown", { code: "Space", bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(element.play).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
  });
});

describe("messages", () => {
  it.each([
    [1, "MEDIA_ERR_ABORTED"],
    [2, "MEDIA_ERR_NETWORK"],
    [3, "MEDIA_ERR_DECODE"],
    [4, "MEDIA_ERR_SRC_NOT_SUPPORTED"],
    [7, "Unknown error (code=7)"],
    [undefined, "Unknown error (code=0)"],
  ])("media error %s reads %s", async (code, name) => {
    const { element } = await mountPlaying();
    Object.defineProperty(element, "error", { configurable: true, get: () => (code === undefined ? null : { code }) });
    fireEvent.error(element);
    expect(screen.getByTestId("video-load-error")).toHaveTextContent(`Failed to load video: ${name}`);
    expect(screen.getByTestId("video-load-error")).toHaveTextContent("Videos that can't be previewed can still be analyzed.");
  });

  it("describes the video and follows a language switch for trim messages but not for the video warning", async () => {
    render(<VideoPreview />);
    choose(video({ durationSec: 754 }));
    act(() => {
      useAppStore.getState().setVideoWarning("Video is under 5 seconds. Analysis results may be insufficient.");
      useAppStore.getState().setTrimRange(0, 3);
    });
    expect(screen.getByTestId("video-name")).toHaveTextContent("demo.mp4");
    expect(screen.getByTestId("video-meta")).toHaveTextContent("12:34 / 1280x720 / H.264");
    await act(() => i18n.changeLanguage("ja"));
    expect(screen.getByTestId("trim-warning")).toHaveTextContent("トリム範囲が5秒未満です。");
    expect(screen.getByTestId("video-warning")).toHaveTextContent("Video is under 5 seconds.");
    act(() => useAppStore.getState().setTrimRange(5, 5));
    expect(screen.getByTestId("trim-error")).toHaveTextContent("開始時刻は終了時刻より前に設定してください");
  });
});
