import { invoke, type VideoInfo } from "@/bridge";
import type { SelectedVideo } from "@/state/appStore";

/** Rejects with the host's error text unchanged. */
export function probeVideo(path: string): Promise<VideoInfo> {
  return invoke("probe_video", { path });
}

/** The store's record of a probed video; the path stays exactly as it was dropped or picked. */
export function selectedVideoFrom(info: VideoInfo, filePath: string): SelectedVideo {
  return {
    filename: info.filename,
    filePath,
    durationSec: info.duration_sec,
    resolution: info.resolution,
    codec: info.codec,
    fileSize: info.file_size,
  };
}
