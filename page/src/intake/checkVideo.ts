import type { TFunction } from "i18next";
import { trimMessages, useAppStore } from "@/state/appStore";
import { MAX_VIDEO_DURATION_SEC, MIN_VIDEO_DURATION_SEC, SUPPORTED_VIDEO_EXTENSIONS } from "@/model/constants";
import { errorText } from "@/services/errorText";
import { fileExtension } from "./fileExtension";
import { probeErrorKey } from "./probeErrorKey";
import { probeVideo, recordingLength, selectedVideoFrom } from "./probeVideo";
import { formatDuration } from "@/model/timeFormat";

export function isSupportedVideoPath(path: string): boolean {
  return (SUPPORTED_VIDEO_EXTENSIONS as readonly string[]).includes(fileExtension(path));
}

/**
 * Vets one dropped or picked path in a fixed order: extension, then the
 * probe's size, length, sound track and shortness. A recording without
 * sound is refused here rather than after the analysis has been paid for. Messages are stored as finished texts
 * in the language of this moment. `setBusy` brackets the probe only: a
 * refused extension never marks the zone busy. Resolves with the host's own
 * text when the probe failed (shown only on request), else null.
 */
export async function checkVideoPath(
  path: string,
  t: TFunction,
  setBusy: (busy: boolean) => void,
): Promise<string | null> {
  const store = useAppStore.getState();
  if (!isSupportedVideoPath(path)) {
    store.setVideoError(
      t("videoDropZone.unsupportedFormat", {
        ext: fileExtension(path),
        supported: SUPPORTED_VIDEO_EXTENSIONS.join(", "),
      }),
    );
    return null;
  }

  setBusy(true);
  store.setVideoError(null);
  store.setVideoWarning(null);
  try {
    const info = await probeVideo(path);
    if (info.file_size === 0) {
      store.setVideoError(t("videoDropZone.zeroBytes"));
      return null;
    }
    const lengthSec = recordingLength(info);
    if (lengthSec > MAX_VIDEO_DURATION_SEC) {
      store.setVideoError(t("videoDropZone.tooLong", { duration: formatDuration(lengthSec) }));
      return null;
    }
    if (info.has_audio === false) {
      store.setVideoError(t("videoDropZone.noAudio"));
      return null;
    }
    const video = selectedVideoFrom(info, path);
    store.setVideoInfo(video);
    // setVideoInfo sets the range without judging it; a video of no readable
    // length would otherwise leave [0, 0] looking valid and analysable.
    if (trimMessages(0, video.durationSec).trimError) store.setTrimRange(0, video.durationSec);
    if (lengthSec < MIN_VIDEO_DURATION_SEC) store.setVideoWarning(t("videoDropZone.tooShort"));
    return null;
  } catch (error) {
    const detail = errorText(error);
    console.error("[intake] probe_video failed:", detail);
    store.setVideoError(t(probeErrorKey(detail)));
    return detail;
  } finally {
    setBusy(false);
  }
}
