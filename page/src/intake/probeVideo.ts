import { invoke, type VideoInfo } from "@/bridge";
import type { SelectedVideo } from "@/state/appStore";

/** Rejects with the host's error text unchanged. */
export function probeVideo(path: string): Promise<VideoInfo> {
  return invoke("probe_video", { path });
}

/** The recording's length as the user sees it: from its first timestamp, where the host tells it. */
export function recordingLength(info: VideoInfo): number {
  return typeof info.length_sec === "number" && Number.isFinite(info.length_sec) ? info.length_sec : info.duration_sec;
}

/** The store's record of a probed video; the path stays exactly as it was dropped or picked. */
export function selectedVideoFrom(info: VideoInfo, filePath: string): SelectedVideo {
  return {
    filename: info.filename,
    filePath,
    durationSec: recordingLength(info),
    resolution: info.resolution,
    codec: info.codec,
    fileSize: info.file_size,
  };
}
