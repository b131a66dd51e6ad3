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

/** One saved step of a benchmark's manual: its picture cropped, a frame and a caption on it. */
export function benchStep(s, imageId, candidateIds = []) {
  return {
    id: `step-${s}`,
    step_title: `Step ${s + 1}: open the settings and change the option`,
    goal: "The option is changed",
    actions: ["Open the menu", "Choose Settings", "Change the option"],
    notes: ["Needs administrator rights"],
    image_id: imageId,
    image_time: "00:10",
    is_manual: false,
    candidate_image_ids: candidateIds,
    annotations: [
      { id: `r${s}`, type: "rect", x: 100, y: 100, width: 300, height: 80, color: "#FF0000" },
      { id: `t${s}`, type: "text", x: 120, y: 200, text: "Click here", color: "#FF0000", fontSize: 16, fontFamily: "Noto Sans JP" },
    ],
    crop_rect: { x: 0.1, y: 0.1, width: 0.8, height: 0.8 },
  };
}

/** A saved autosave of a benchmark's manual: its title and chapters, with the session's screenshots in the folder. */
export function benchAutosave(title, chapters, folder) {
  return JSON.stringify({
    project_data: {
      metadata: { app_version: "1.0.0", processed_at: new Date().toISOString(), video_info: { filename: "long.mp4", duration_sec: 600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 600 } },
      meta: { title },
      chapters,
    },
    app_state: { current_project_id: null, session_id: BENCH_SESSION, screenshot_dir: folder, video_filename: "long.mp4", duration_sec: 600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 600 },
  });
}

/** Stores the autosave, reloads the page and restores it, ending on the editor page. */
export async function restoreAutosave(app, autosave) {
  const saved = await app.invoke("save_autosave", { autosaveJson: autosave });
  if (!saved.ok) throw new Error(saved.error);
  await app.session.execute("location.reload(); return true;");
  await (await app.session.waitFor('[data-testid="recovery-restore-button"]', { visible: true, timeout: 30000 })).click();
  await app.session.waitFor('[data-testid="editor-page"]');
}
