import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile } from "./lib/app.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";
import { sleep } from "./lib/webdriver.mjs";
let standin;
before(async () => { standin = await startStandin(); });
after(() => standin?.stop());
test("30 MB title", async () => {
  const profile = makeProfile();
  const step = { id: "s1", step_title: "S1", goal: "", actions: [], notes: [], image_id: "", image_time: "00:01", is_manual: false, candidate_image_ids: [], annotations: [] };
  const manual = { metadata: { app_version: "1.0.0", processed_at: "2026-01-01T00:00:00Z", video_info: {} }, meta: { title: "x".repeat(30 * 1024 * 1024) }, chapters: [{ id: "c", chapter_title: "C", chapter_goal: "", steps: [step] }] };
  mkdirSync(profile.dataDir, { recursive: true });
  writeFileSync(join(profile.dataDir, "temp_edit.json"), JSON.stringify({ project_data: manual, app_state: { current_project_id: null, session_id: null, screenshot_dir: null, video_filename: "", duration_sec: 0, resolution: "", trim_start_sec: 0, trim_end_sec: 0 } }));
  const app = await launchApp({ profile, env: { VELMAREN_API_URL: standin.url } });
  const { session } = app;
  try {
    await signIn(session, standin, "big@example.com");
    const t0 = Date.now();
    const restore = await session.waitFor("[data-testid=recovery-restore-button]", { visible: true, timeout: 60000 });
    console.log("DIALOG after", Date.now() - t0);
    await sleep(500);
    await restore.click();
    await session.waitFor("[data-testid=step-0-0]", { visible: true, timeout: 60000 });
    const title = await session.execute(`return document.querySelector('[data-testid=editor-title]').textContent`);
    console.log("TITLE", title, "after", Date.now() - t0);
  } finally { await app.close(); }
});
