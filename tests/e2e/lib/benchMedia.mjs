// The media session a benchmark's manual points at: a screenshot folder in a
// media root of the profile's own, and one full-HD sample picture to copy.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

export const BENCH_SESSION = "session_1738314307000";

export function benchMedia(profile) {
  const mediaRoot = join(profile.root, "media");
  const folder = join(mediaRoot, "Quorvalent", BENCH_SESSION, "screenshots");
  mkdirSync(folder, { recursive: true });
  const sample = join(profile.root, "sample.png");
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", sample]);
  return { mediaRoot, folder, sample };
}
