import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TrimSlider } from "./TrimSlider";

// Animation frames run only when the test says so.
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;

function runFrames() {
  const pending = [...frames.values()];
  frames.clear();
  pending.forEach((callback) => callback(0));
}

beforeEach(() => {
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

  it("drops a move whose frame comes after the pointer is released", () => {
    const { onTrimChange } = renderSlider();
    const slider = screen.getByTestId("trim-slider");
    fireEvent.pointerDown(screen.getByTestId("trim-handle-end"), { pointerId: 1 });
    fireEvent.pointerMove(slider, { clientX: 500 });
    fireEvent.pointerUp(slider);
    runFrames();
    expect(onTrimChange).not.toHaveBeenCalled();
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

  it("labels the start, the end and the playhead", () => {
    renderSlider({ trimStartSec: 61, trimEndSec: 75.9, playheadSec: 50 });
    expect(screen.getByTestId("trim-start-label")).toHaveTextContent("01:01");
    expect(screen.getByTestId("trim-end-label")).toHaveTextContent("01:15");
    expect(screen.getByTestId("trim-playhead").style.left).toBe("50%");
  });
});
