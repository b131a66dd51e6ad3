import { AlertCircle, Film, Pause, Play, RotateCcw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { cn } from "@/ui/cn";
import { formatDuration, formatTimecode } from "@/model/timeFormat";
import { TrimSlider } from "./TrimSlider";
import { mediaErrorName, releaseVideoUrl, videoSourceUrl } from "./videoSource";

// The player box's corner radius inside its border, for the rows at its top and bottom.
const INNER_TOP = "rounded-t-[calc(var(--radius-xl)-1px)]";
const INNER_BOTTOM = "rounded-b-[calc(var(--radius-xl)-1px)]";

function startPlayback(video: HTMLVideoElement) {
  // The web view may refuse to start (no user gesture, nothing decodable yet); that is not worth a message.
  video.play().catch((reason: unknown) => console.debug("[video] play() rejected:", reason));
}

/** The chosen recording with custom controls that keep playback inside the trim range. */
export function VideoPreview() {
  const { t } = useTranslation();
  const videoInfo = useAppStore((s) => s.videoInfo);
  const videoWarning = useAppStore((s) => s.videoWarning);
  const trimStartSec = useAppStore((s) => s.trimStartSec);
  const trimEndSec = useAppStore((s) => s.trimEndSec);
  const trimError = useAppStore((s) => s.trimError);
  const trimWarning = useAppStore((s) => s.trimWarning);
  const setTrimRange = useAppStore((s) => s.setTrimRange);

  const [sourceUrl, setSourceUrl] = useState("");
  const [loadError, setLoadError] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [playheadSec, setPlayheadSec] = useState(0);
  const currentUrlRef = useRef("");
  const videoRef = useRef<HTMLVideoElement>(null);

  useEffect(() => {
    if (!videoInfo) return;
    setLoadError(null);
    if (!videoInfo.filePath) {
      releaseVideoUrl(currentUrlRef.current);
      currentUrlRef.current = "";
      setSourceUrl("");
      return;
    }
    let stale = false;
    void videoSourceUrl(videoInfo.filePath, videoInfo.fileSize).then((url) => {
      // Only the newest record's load may take the element; any other URL is given back at once.
      if (stale) {
        releaseVideoUrl(url);
        return;
      }
      if (currentUrlRef.current !== url) releaseVideoUrl(currentUrlRef.current);
      currentUrlRef.current = url;
      setSourceUrl(url);
    });
    return () => {
      stale = true;
    };
  }, [videoInfo]);

  useEffect(() => () => releaseVideoUrl(currentUrlRef.current), []);

  const seek = useCallback((timeSec: number) => {
    const video = videoRef.current;
    if (video) video.currentTime = timeSec;
    setPlayheadSec(timeSec);
  }, []);

  // Event handlers read the range from the store, never from an earlier render.
  const togglePlay = useCallback(() => {
    const video = videoRef.current;
    if (!video) return;
    if (!video.paused) {
      video.pause();
      return;
    }
    const { trimStartSec: start, trimEndSec: end } = useAppStore.getState();
    if (video.currentTime < start || video.currentTime >= end) {
      video.currentTime = start;
      setPlayheadSec(start);
    }
    startPlayback(video);
  }, []);

  const replay = () => {
    const video = videoRef.current;
    if (!video) return;
    const start = useAppStore.getState().trimStartSec;
    video.currentTime = start;
    setPlayheadSec(start);
    startPlayback(video);
  };

  const onTimeUpdate = () => {
    const video = videoRef.current;
    if (!video) return;
    const time = video.currentTime;
    setPlayheadSec(time);
    const end = useAppStore.getState().trimEndSec;
    // Only a running video is stopped and put back: seeking a paused one to
    // the end raises a time update too, and seeking again would never end.
    if (time >= end && !video.paused) {
      video.pause();
      video.currentTime = end;
      setPlayheadSec(end);
    }
  };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      // With the focus on a button or a field, Space keeps its usual meaning.
      if (event.code !== "Space" || event.target !== document.body) return;
      event.preventDefault();
      togglePlay();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [togglePlay]);

  if (!videoInfo) return null;

  const rangeSec = trimEndSec - trimStartSec;
  const elapsedSec = Math.max(0, Math.min(playheadSec - trimStartSec, rangeSec));

  return (
    <div data-testid="video-preview-section" className="flex w-[560px] flex-col gap-3">
      {/* No overflow clip on the rounded box: WebKitGTK paints whatever lies
          under a rounded clip through a mask, which held the frames of every
          seek. The rows that reach its corners are rounded themselves, to the
          box's radius inside its 1 px border. */}
      <div className="rounded-xl border border-zinc-200 bg-zinc-950">
        {sourceUrl ? (
          <div className="relative">
            <video
              ref={videoRef}
              data-testid="video-preview"
              src={sourceUrl}
              className={cn("h-[240px] w-full cursor-pointer object-contain", INNER_TOP)}
              playsInline
              preload="metadata"
              disablePictureInPicture
              onClick={togglePlay}
              onTimeUpdate={onTimeUpdate}
              onPlay={() => setPlaying(true)}
              onPause={() => setPlaying(false)}
              onEnded={() => setPlaying(false)}
              onEmptied={() => setPlaying(false)}
              onError={() => setLoadError(mediaErrorName(videoRef.current?.error?.code))}
            />
            {!playing && (
              <button
                type="button"
                data-testid="video-play-overlay"
                aria-label={t("videoPreview.play")}
                className={cn("absolute inset-0 flex items-center justify-center bg-black/20 transition-colors hover:bg-black/30", INNER_TOP)}
                onClick={togglePlay}
              >
                <span className="flex size-14 items-center justify-center rounded-full bg-black/60">
                  <Play className="size-6 fill-white text-white" />
                </span>
              </button>
            )}
          </div>
        ) : (
          <div data-testid="video-preview-loading" className="flex h-[240px] items-center justify-center">
            <div className="size-6 animate-spin rounded-full border-2 border-zinc-500 border-t-white" />
          </div>
        )}
        <TrimSlider
          durationSec={videoInfo.durationSec}
          trimStartSec={trimStartSec}
          trimEndSec={trimEndSec}
          playheadSec={playheadSec}
          onTrimChange={setTrimRange}
          onSeek={seek}
          onPlayheadSeek={seek}
        />
        <div className={cn("flex items-center gap-2 bg-zinc-100 px-3 py-2 text-xs tabular-nums", INNER_BOTTOM)}>
          <button
            type="button"
            data-testid="play-pause-button"
            aria-label={t(playing ? "videoPreview.pause" : "videoPreview.play")}
            className="flex size-7 items-center justify-center rounded-md text-zinc-700 hover:bg-zinc-200"
            onClick={togglePlay}
          >
            {playing ? <Pause className="size-4" /> : <Play className="size-4" />}
          </button>
          <button
            type="button"
            data-testid="replay-button"
            title={t("videoPreview.replay")}
            aria-label={t("videoPreview.replay")}
            className="flex size-7 items-center justify-center rounded-md text-zinc-700 hover:bg-zinc-200"
            onClick={replay}
          >
            <RotateCcw className="size-4" />
          </button>
          <span data-testid="video-time" className="text-zinc-700">
            <span className="font-medium">{formatTimecode(elapsedSec)}</span> / {formatTimecode(rangeSec)}
          </span>
          <span className="flex-1" />
          <span data-testid="video-range" className="text-[11px] text-zinc-400">
            {formatTimecode(trimStartSec)} → {formatTimecode(trimEndSec)}
          </span>
        </div>
      </div>

      <div className="flex items-center gap-2 text-sm">
        <Film className="size-4 shrink-0 text-zinc-500" />
        <span data-testid="video-name" className="min-w-0 truncate font-medium">
          {videoInfo.filename}
        </span>
        <span className="flex-1" />
        <span data-testid="video-meta" className="shrink-0 text-xs text-zinc-400">
          {formatDuration(videoInfo.durationSec)} / {videoInfo.resolution} / {videoInfo.codec}
        </span>
      </div>

      {loadError && (
        <div data-testid="video-load-error" className="flex gap-2 rounded-lg bg-red-50 p-3 text-sm text-red-700">
          <AlertCircle className="mt-0.5 size-4 shrink-0" />
          <div className="flex flex-col gap-0.5">
            <span>{t("videoPreview.loadError", { error: loadError })}</span>
            <span className="text-xs text-red-600">{t("videoPreview.loadErrorHint")}</span>
          </div>
        </div>
      )}
      {trimError && (
        <p data-testid="trim-error" className="text-sm text-destructive">
          {t(trimError)}
        </p>
      )}
      {trimWarning && (
        <p data-testid="trim-warning" className="text-sm text-yellow-600">
          {t(trimWarning)}
        </p>
      )}
      {videoWarning && (
        <p data-testid="video-warning" className="text-sm text-yellow-600">
          {videoWarning}
        </p>
      )}
    </div>
  );
}
