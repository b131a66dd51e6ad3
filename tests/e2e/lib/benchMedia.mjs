// The media the benchmarks work on: the media session a benchmark's manual
// points at (a screenshot folder in a media root of the profile's own, and
// one full-HD sample picture to copy), and a long screen-like recording.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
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
  await app.session.reload();
  await (await app.session.waitFor('[data-testid="recovery-restore-button"]', { visible: true, timeout: 30000 })).click();
  await app.session.waitFor('[data-testid="editor-page"]');
}

/**
 * The picture of a screen recording, as an FFmpeg filter graph ending in
 * [screen]: a still desktop with a taskbar and its clock, a settings
 * window that moves elsewhere and shows another screen's title every
 * `screenSec` seconds, and a pointer that moves for two seconds and rests
 * for two. So consecutive steps show different screens and the frames
 * around a step differ a little, as in a real recording. (Only overlay and
 * drawtext know the time; drawbox's `t` is its line thickness.)
 */
function screenPicture({ width, height, fps, seconds, screenSec }) {
  const source = (color, w, h) => `color=c=${color}:s=${w}x${h}:r=${fps}:d=${seconds}`;
  const bar = Math.round(height / 27);
  const font = Math.round(bar / 2);
  const [winW, winH] = [width / 2, height / 2];
  const screen = `floor(t/${screenSec})`;
  const pointer = (step, span) => `mod(${step}*(2*floor(t/4)+min(mod(t,4),2)),${span})`;
  return [
    `${source("0x2b5d8a", width, height)},drawbox=x=0:y=${height - bar}:w=${width}:h=${bar}:c=0x202020:t=fill,` +
      `drawtext=text='%{pts\\:hms}':x=w-tw-20:y=h-${bar}+(${bar}-th)/2:fontsize=${font}:fontcolor=white[desk]`,
    `${source("0xf4f4f4", winW, winH)},drawbox=x=0:y=0:w=${winW}:h=${bar}:c=0x3070c0:t=fill,` +
      `drawtext=text='Settings - screen %{eif\\:${screen}+1\\:d}':x=12:y=(${bar}-th)/2:fontsize=${font}:fontcolor=white,` +
      `drawtext=text='Option %{eif\\:mod(${screen}*7,23)+1\\:d} of 23':x=40:y=${2 * bar}:fontsize=${font}:fontcolor=0x202020,` +
      `drawbox=x=40:y=${4 * bar}:w=${width / 8}:h=${bar}:c=0x3070c0:t=fill,` +
      `drawbox=x=40:y=${6 * bar}:w=${width / 3}:h=${bar}:c=0xb0b0b0:t=2[window]`,
    `[desk][window]overlay=x='mod(${screen}*331,W-w)':y='mod(${screen}*197,H-h-${bar})':eval=frame[desktop]`,
    `${source("black", Math.round(width / 120), Math.round(height / 45))}[pointer]`,
    `[desktop][pointer]overlay=x='${pointer(150, "W-w")}':y='${pointer(90, `H-h-${bar}`)}':eval=frame[screen]`,
  ].join(";");
}

/**
 * A screen-like recording with sound, in MP4 as screen recorders write it
 * (H.264 at `fps` frames a second, AAC): `minutes` long, `width` x `height`.
 * A long one takes many minutes to make on a busy machine, so each is made
 * once and kept in the temporary folder under a name made of how it is
 * made; later runs take it from there. Answers its path.
 */
export function screenRecording({ minutes, width = 1920, height = 1080, fps = 30, screenSec = 20 }) {
  const seconds = minutes * 60;
  const args = [
    "-v", "error", "-y", "-nostdin",
    "-f", "lavfi", "-i", `sine=frequency=300:duration=${seconds}`,
    "-filter_complex", screenPicture({ width, height, fps, seconds, screenSec }), "-map", "[screen]", "-map", "0:a",
    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "-f", "mp4",
  ];
  const made = createHash("sha256").update(JSON.stringify(args)).digest("hex").slice(0, 12);
  const folder = join(tmpdir(), "qv-bench-recordings");
  const file = join(folder, `screen-${width}x${height}-${fps}fps-${minutes}min-${made}.mp4`);
  if (existsSync(file)) return file;
  mkdirSync(folder, { recursive: true });
  // Under another name until it is whole: a run stopped halfway leaves nothing to take up.
  const part = `${file}.${process.pid}.part`;
  try {
    execFileSync("ffmpeg", [...args, part], { stdio: ["ignore", "ignore", "inherit"] });
    renameSync(part, file);
  } finally {
    rmSync(part, { force: true });
  }
  return file;
}
