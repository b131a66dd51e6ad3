import {
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent,
  type PointerEvent as ReactPointerEvent,
  useEffect,
  useRef,
  useState,
} from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { formatTimecode } from "@/model/timeFormat";
import {
  clampToRange,
  handleLimits,
  moveHandle,
  type TrimHandle,
  timeAfterKey,
  timeAtPointer,
  trackPercents,
} from "./trimRange";

export interface TrimSliderProps {
  durationSec: number;
  trimStartSec: number;
  trimEndSec: number;
  /** No playhead line when absent. */
  playheadSec?: number;
  onTrimChange(startSec: number, endSec: number): void;
  /** The time of the handle just moved. */
  onSeek?(timeSec: number): void;
  /** The time of a click on the track; without it the track ignores clicks. */
  onPlayheadSeek?(timeSec: number): void;
}

export function TrimSlider({
  durationSec,
  trimStartSec,
  trimEndSec,
  playheadSec,
  onTrimChange,
  onSeek,
  onPlayheadSeek,
}: TrimSliderProps) {
  const { t } = useTranslation();
  const trackRef = useRef<HTMLDivElement>(null);
  const draggingRef = useRef<TrimHandle | null>(null);
  const [dragging, setDragging] = useState<TrimHandle | null>(null);
  const frameRef = useRef<number | null>(null);
  const pendingXRef = useRef<number | null>(null);
  // A drag reads the range as it is now, not as it was when the drag began.
  const rangeRef = useRef({ startSec: trimStartSec, endSec: trimEndSec });
  rangeRef.current = { startSec: trimStartSec, endSec: trimEndSec };
  const durationRef = useRef(durationSec);
  durationRef.current = durationSec;
  const callbacksRef = useRef({ onTrimChange, onSeek });
  callbacksRef.current = { onTrimChange, onSeek };

  useEffect(
    () => () => {
      if (frameRef.current !== null) cancelAnimationFrame(frameRef.current);
    },
    [],
  );

  const timeAt = (clientX: number) =>
    timeAtPointer(clientX, trackRef.current?.getBoundingClientRect() ?? null, durationRef.current);

  const beginDrag = (handle: TrimHandle) => (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    draggingRef.current = handle;
    setDragging(handle);
    // The capture brings the release to the slider wherever the pointer is let go.
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const applyPointer = (clientX: number) => {
    const handle = draggingRef.current;
    if (!handle) return;
    const move = moveHandle(handle, timeAt(clientX), rangeRef.current, durationRef.current);
    callbacksRef.current.onTrimChange(move.startSec, move.endSec);
    callbacksRef.current.onSeek?.(move.seekSec);
  };

  // Moves come far faster than frames, and each change writes the store and
  // seeks the video: apply only the newest position, once per frame.
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!draggingRef.current) return;
    if (frameRef.current !== null) cancelAnimationFrame(frameRef.current);
    const clientX = event.clientX;
    pendingXRef.current = clientX;
    frameRef.current = requestAnimationFrame(() => {
      frameRef.current = null;
      pendingXRef.current = null;
      applyPointer(clientX);
    });
  };

  const onHandleKeyDown = (handle: TrimHandle) => (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const time = timeAfterKey(event.key, event.shiftKey, handle, rangeRef.current, durationRef.current);
    if (time === null) return;
    event.preventDefault();
    const move = moveHandle(handle, time, rangeRef.current, durationRef.current);
    onTrimChange(move.startSec, move.endSec);
    onSeek?.(move.seekSec);
  };

  const handleProps = (handle: TrimHandle) => {
    const { minSec, maxSec } = handleLimits(handle, { startSec: trimStartSec, endSec: trimEndSec }, durationSec);
    const valueSec = handle === "start" ? trimStartSec : trimEndSec;
    return {
      label: t(handle === "start" ? "trim.startHandle" : "trim.endHandle"),
      minSec,
      maxSec,
      valueSec,
      active: dragging === handle,
      onPointerDown: beginDrag(handle),
      onKeyDown: onHandleKeyDown(handle),
    };
  };

  const onPointerUp = () => {
    // A release before the next frame still lands where the pointer was let go.
    if (frameRef.current !== null) {
      cancelAnimationFrame(frameRef.current);
      frameRef.current = null;
    }
    if (pendingXRef.current !== null) applyPointer(pendingXRef.current);
    pendingXRef.current = null;
    draggingRef.current = null;
    setDragging(null);
  };

  const onTrackClick = (event: MouseEvent<HTMLDivElement>) => {
    if (!onPlayheadSeek) return;
    onPlayheadSeek(clampToRange(timeAt(event.clientX), rangeRef.current));
  };

  const { startPct, endPct, playheadPct } = trackPercents(durationSec, trimStartSec, trimEndSec, playheadSec);

  return (
    <div data-testid="trim-slider" className="flex w-full flex-col" onPointerMove={onPointerMove} onPointerUp={onPointerUp}>
      <div
        ref={trackRef}
        data-testid="trim-slider-track"
        className="relative h-10 w-full overflow-hidden bg-zinc-700 select-none"
        onClick={onTrackClick}
      >
        <div className="absolute inset-y-0 left-0 bg-black/50" style={{ width: `${startPct}%` }} />
        <div className="absolute inset-y-0 right-0 bg-black/50" style={{ left: `${endPct}%` }} />
        <div
          className="pointer-events-none absolute inset-y-0 border-y-2 border-teal-500"
          style={{ left: `${startPct}%`, width: `${endPct - startPct}%` }}
        />
        <Handle
          testId="trim-handle-start"
          className="rounded-r-md"
          style={{ left: `${startPct}%` }}
          {...handleProps("start")}
        />
        <Handle
          testId="trim-handle-end"
          className="rounded-l-md"
          style={{ left: `calc(${endPct}% - 12px)` }}
          {...handleProps("end")}
        />
        {playheadPct !== null && (
          <div
            data-testid="trim-playhead"
            className="pointer-events-none absolute inset-y-0 z-10 w-0.5 bg-white shadow-[0_0_4px_rgba(0,0,0,0.6)]"
            style={{ left: `${playheadPct}%` }}
          />
        )}
      </div>
      <div className="flex items-center justify-between bg-zinc-100 px-2 py-1 text-xs tabular-nums">
        <span data-testid="trim-start-label" className="text-zinc-500">
          {formatTimecode(trimStartSec)}
        </span>
        <span className="font-medium text-teal-600">{formatTimecode(trimEndSec - trimStartSec)}</span>
        <span data-testid="trim-end-label" className="text-zinc-500">
          {formatTimecode(trimEndSec)}
        </span>
      </div>
    </div>
  );
}

/** A key press moves a handle by a tenth, so what is read out shows the tenth too. */
function timeWithTenths(seconds: number): string {
  return `${formatTimecode(seconds)}.${Math.round(seconds * 10) % 10}`;
}

interface HandleProps {
  testId: string;
  label: string;
  minSec: number;
  maxSec: number;
  valueSec: number;
  active: boolean;
  className: string;
  style: CSSProperties;
  onPointerDown(event: ReactPointerEvent<HTMLDivElement>): void;
  onKeyDown(event: ReactKeyboardEvent<HTMLDivElement>): void;
}

function Handle({ testId, label, minSec, maxSec, valueSec, active, className, style, onPointerDown, onKeyDown }: HandleProps) {
  return (
    <div
      data-testid={testId}
      role="slider"
      tabIndex={0}
      aria-label={label}
      aria-orientation="horizontal"
      aria-valuemin={minSec}
      aria-valuemax={maxSec}
      aria-valuenow={valueSec}
      aria-valuetext={timeWithTenths(valueSec)}
      className={cn(
        "absolute inset-y-0 flex w-3 cursor-ew-resize items-center justify-center gap-0.5 bg-teal-500 outline-none hover:bg-teal-400",
        "focus-visible:z-20 focus-visible:ring-2 focus-visible:ring-white",
        active && "bg-teal-400",
        className,
      )}
      style={style}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    >
      <span className="h-3 w-px bg-white" />
      <span className="h-3 w-px bg-white" />
    </div>
  );
}
