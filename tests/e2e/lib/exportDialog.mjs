// What the end-to-end tests of document output share: an autosaved manual
// whose steps show screenshots of a media session, clicks that wait out a
// fading backdrop, and one run of the export dialog.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { sleep } from "./webdriver.mjs";

export const SESSION = "session_1700000000000";

/** The session's screenshot folder, in the private folder of the user's state folder where the host keeps media sessions. */
export const screenshotFolder = (profile) => join(profile.mediaRoot, SESSION, "screenshots");

/**
 * Writes an autosave of the manual `title` with `chapters` (in their stored
 * form) for the app to offer on its next start, and the two screenshots
 * img_0001 and img_0002 of its session as FFmpeg draws them.
 */
export function writeAutosave(profile, title, chapters) {
  const screenshots = screenshotFolder(profile);
  mkdirSync(screenshots, { recursive: true, mode: 0o700 });
  for (const [id, colour] of [["img_0001", "teal"], ["img_0002", "orange"]]) {
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", `color=c=${colour}:size=640x360`, "-frames:v", "1", join(screenshots, `${id}.png`)]);
  }
  const manual = {
    metadata: { app_version: "1.0.0", processed_at: "2026-01-01T00:00:00Z", video_info: { filename: "demo.mp4", duration_sec: 10, resolution: "640x360", trim_start_sec: 0, trim_end_sec: 10 } },
    meta: { title },
    chapters,
  };
  const autosave = {
    project_data: manual,
    app_state: { current_project_id: null, session_id: SESSION, screenshot_dir: screenshots, video_filename: "demo.mp4",
      duration_sec: 10, resolution: "640x360", trim_start_sec: 0, trim_end_sec: 10 },
  };
  mkdirSync(profile.dataDir, { recursive: true });
  writeFileSync(join(profile.dataDir, "temp_edit.json"), JSON.stringify(autosave));
}

/**
 * Clicks once the element is visible. While a dialog's backdrop still fades
 * over it the click is tried again, and on a busy machine it is finally
 * handed to the element itself.
 */
export async function click(session, css) {
  const element = await session.waitFor(css, { visible: true });
  for (let attempt = 0; attempt < 20; attempt++) {
    try {
      return await element.click();
    } catch (error) {
      if (!String(error.message).includes("intercepted")) throw error;
      await sleep(100);
    }
  }
  await session.execute(`document.querySelector(arguments[0]).click(); return true;`, css);
}

/**
 * Opens the export dialog, toggles `formats` (PDF is chosen when it opens),
 * saves, and resolves with how the dialog ended: its status and error text.
 */
export async function exportFormats(session, formats, timeout = 120_000) {
  await click(session, "[data-testid=export-button]");
  await session.waitFor("[data-testid=export-dialog]", { visible: true });
  for (const format of formats) await click(session, `[data-testid=export-format-${format}]`);
  await click(session, "[data-testid=export-generate-button]");
  return session.waitUntil(
    `(() => {
       const s = document.querySelector("[data-testid=export-dialog]")?.dataset.status;
       return s && s !== "generating" ? { status: s, message: document.querySelector("[data-testid=export-error]")?.textContent ?? "" } : null;
     })()`,
    { timeout },
  );
}
