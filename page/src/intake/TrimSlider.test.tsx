import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { TrimSlider } from "./TrimSlider";

// Animation frames run only when the test says so.
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;

function runFrames() {
  const pending = [...frames.values()];
  frames.clear();
  pending.forEach((callback) => callback(0));
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
});

afterEach(() => vi.unstubAllGlobals());

function renderSlider(props: Partial<Parameters<typeof TrimSlider>[0]> = {}) {
  const onTrimChange = vi.fn();
  const onSeek = vi.fn();
  const onPlayheadSeek = vi.fn();
  const view = render(
    <TrimSlider
      durationSec={100}
      trimStartSec={10}
      trimEndSec={90}
      onTrimChange={onTrimChange}
      onSeek={onSeek}
      onPlayheadSeek={onPlayheadSeek}
      {...props}
    />,
  );
  // jsdom lays nothing out: a 1000 px track at x = 0, so 10 px are one second.
  vi.spyOn(screen.getByTestId("trim-slider-track"), "getBoundingClientRect").mockReturnValue({
    left: 0,
    width: 1000,
  } as DOMRect);
  return { ...view, onTrimChange, onSeek, onPlayheadSeek };
}

describe("TrimSlider", () => {
  it("applies only the newest of several moves within one frame", () => {
    const { onTrimChange, onSeek } = renderSlider();
    const slider = screen.getByTestId("trim-slider");
    fireEvent.pointerDown(screen.getByTestId("trim-handle-start"), { pointerId: 1 });
    fireEvent.pointerMove(slider, { clientX: 200 });
    fireEvent.pointerMove(slider, { clientX: 250 });
    fireEvent.pointerMove(slider, { clientX: 301 });
    expect(frames.size).toBe(1);
    runFrames();
    expect(onTrimChange.mock.calls).toEqual([[30.1, 90]]);
    expect(onSeek.mock.calls).toEqual([[30.1]]);
  });

  it("lands a release that comes before the next frame where the pointer was let go, once", () => {
    const { onTrimChange, onSeek } = renderSlider();
    const slider = screen.getByTestId("trim-slider");
    fireEvent.pointerDown(screen.getByTestId("trim-handle-end"), { pointerId: 1 });
    fireEvent.pointerMove(slider, { clientX: 500 });
    fireEvent.pointerUp(slider);
    runFrames();
    expect(onTrimChange.mock.calls).toEqual([[10, 50]]);
    expect(onSeek.mock.calls).toEqual([[50]]);
  });

  it("ignores moves while no handle is held", () => {
    const { onTrimChange } = renderSlider();
    fireEvent.pointerMove(screen.getByTestId("trim-slider"), { clientX: 500 });
    runFrames();
    expect(frames.size).toBe(0);
    expect(onTrimChange).not.toHaveBeenCalled();
  });

  it("clamps a dragged end against the range of the latest render", () => {
    const { onTrimChange, rerender } = renderSlider();
    const props = { durationSec: 100, trimEndSec: 90, onTrimChange };
    fireEvent.pointerDown(screen.getByTestId("trim-handle-end"), { pointerId: 1 });
    // The owner moved the start meanwhile; the drag must respect it.
    rerender(<TrimSlider {...props} trimStartSec={40} />);
    fireEvent.pointerMove(screen.getByTestId("trim-slider"), { clientX: 100 });
    runFrames();
    expect(onTrimChange).toHaveBeenLastCalledWith(40, 40.5);
  });

  it.each([
    ["before the start", 20, 10],
    ["inside", 456, 45.6],
    ["after the end", 990, 90],
  ])("a track click %s seeks to %s", (_case, clientX, expected) => {
    const { onPlayheadSeek } = renderSlider();
    fireEvent.click(screen.getByTestId("trim-slider-track"), { clientX });
    expect(onPlayheadSeek).toHaveBeenCalledWith(expected);
  });

  it("cancels a pending frame when it unmounts", () => {
    const { unmount } = renderSlider();
    fireEvent.pointerDown(screen.getByTestId("trim-handle-start"), { pointerId: 1 });
    fireEvent.pointerMove(screen.getByTestId("trim-slider"), { clientX: 300 });
    unmount();
    expect(frames.size).toBe(0);
  });

  it.each<[string, string, Record<string, boolean>, [number, number], number]>([
    ["start", "ArrowRight", {}, [10.1, 90], 10.1],
    ["start", "ArrowLeft", {}, [9.9, 90], 9.9],
    ["start", "ArrowUp", { shiftKey: true }, [11, 90], 11],
    ["start", "ArrowDown", { shiftKey: true }, [9, 90], 9],
    ["end", "ArrowLeft", {}, [10, 89.9], 89.9],
    ["end", "ArrowRight", { shiftKey: true }, [10, 91], 91],
    ["start", "Home", {}, [0, 90], 0],
    ["start", "End", {}, [89.5, 90], 89.5],
    ["end", "End", {}, [10, 100], 100],
    ["end", "Home", {}, [10, 10.5], 10.5],
  ])("moves the focused %s handle with %s %j", (handle, key, modifiers, range, seek) => {
    const { onTrimChange, onSeek } = renderSlider();
    const slider = screen.getByRole("slider", { name: handle === "start" ? "Trim start" : "Trim end" });
    slider.focus();
    expect(fireEvent.keyDown(slider, { key, ...modifiers })).toBe(false);
    expect(onTrimChange.mock.calls).toEqual([range]);
    expect(onSeek.mock.calls).toEqual([[seek]]);
  });

  it.each([
    ["at the limits", 0, 100, "start", "ArrowLeft", [0, 100]],
    ["against the other handle", 50, 50.5, "end", "ArrowLeft", [50, 50.5]],
    ["off the tenths grid", 10.25, 90, "start", "ArrowRight", [10.4, 90]],
  ])("stays within its range %s", (_case, trimStartSec, trimEndSec, handle, key, range) => {
    const { onTrimChange } = renderSlider({ trimStartSec, trimEndSec });
    fireEvent.keyDown(screen.getByTestId(`trim-handle-${handle}`), { key });
    expect(onTrimChange.mock.calls).toEqual([range]);
  });

  it("leaves other keys to the page and tells assistive technology its span", () => {
    const { onTrimChange } = renderSlider({ trimStartSec: 12.3, trimEndSec: 60 });
    const start = screen.getByTestId("trim-handle-start");
    expect(fireEvent.keyDown(start, { key: "Tab" })).toBe(true);
    expect(fireEvent.keyDown(start, { key: " " })).toBe(true);
    expect(onTrimChange).not.toHaveBeenCalled();
    expect(start).toHaveAttribute("tabindex", "0");
    expect([start.getAttribute("aria-valuemin"), start.getAttribute("aria-valuemax")]).toEqual(["0", "59.5"]);
    expect(start).toHaveAttribute("aria-valuetext", "00:12.3");
    const end = screen.getByTestId("trim-handle-end");
    expect([end.getAttribute("aria-valuemin"), end.getAttribute("aria-valuemax")]).toEqual(["12.8", "100"]);
  });

  it("labels the start, the end and the playhead", () => {
    renderSlider({ trimStartSec: 61, trimEndSec: 75.9, playheadSec: 50 });
    expect(screen.getByTestId("trim-start-label")).toHaveTextContent("01:01");
    expect(screen.getByTestId("trim-end-label")).toHaveTextContent("01:15");
    expect(screen.getByTestId("trim-playhead").style.left).toBe("50%");
  });
});
