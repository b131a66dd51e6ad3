// Figures for the project library on the real app, with a manual of 100
// steps and 1,000 screenshots (each step's own and nine candidates): the
// save from the editor (the page's work and the host's archive), the open
// from the list, the list's render with 1,000 entries and one search
// keystroke, and the longest stall of the page's script thread around an
// autosave pass.
//   tests/e2e/run.sh --bench bench/projects.bench.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { launchApp, makeProfile } from "../lib/app.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const STEPS = 100;
const SESSION = "session_1738314307000";
const shown = (testId) => `[data-testid="${testId}"]`;

const profile = makeProfile();
const mediaRoot = join(profile.root, "media");
const folder = join(mediaRoot, "Quorvalent", SESSION, "screenshots");
mkdirSync(folder, { recursive: true });
const sample = join(profile.root, "sample.png");
execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", sample]);

const steps = [];
for (let s = 0; s < STEPS; s++) {
  const imageId = `img_${String(s + 1).padStart(4, "0")}`;
  const candidates = Array.from({ length: 9 }, (_, c) => `${imageId}_c${c + 1}`);
  for (const id of [imageId, ...candidates]) copyFileSync(sample, join(folder, `${id}.png`));
  steps.push({
    id: `step-${s}`,
    step_title: `Step ${s + 1}: open the settings and change the option`,
    goal: "The option is changed",
    actions: ["Open the menu", "Choose Settings", "Change the option"],
    notes: ["Needs administrator rights"],
    image_id: imageId,
    image_time: "00:10",
    is_manual: false,
    candidate_image_ids: candidates,
    annotations: [
      { id: `r${s}`, type: "rect", x: 100, y: 100, width: 300, height: 80, color: "#FF0000" },
      { id: `t${s}`, type: "text", x: 120, y: 200, text: "Click here", color: "#FF0000", fontSize: 16, fontFamily: "Noto Sans JP" },
    ],
    crop_rect: { x: 0.1, y: 0.1, width: 0.8, height: 0.8 },
  });
}
const chapters = Array.from({ length: 10 }, (_, c) => ({
  id: `chapter-${c}`,
  chapter_title: `Chapter ${c + 1}`,
  chapter_goal: "",
  steps: steps.slice(c * 10, c * 10 + 10),
}));
const autosave = JSON.stringify({
  project_data: {
    metadata: { app_version: "1.0.0", processed_at: new Date().toISOString(), video_info: { filename: "long.mp4", duration_sec: 600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 600 } },
    meta: { title: "Benchmark manual" },
    chapters,
  },
  app_state: { current_project_id: null, session_id: SESSION, screenshot_dir: folder, video_filename: "long.mp4", duration_sec: 600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 600 },
});

// Records how long each named host command took, seen from the page.
const TIMED_BRIDGE = `
  if (!window.__qvTimed) {
    window.__qvTimed = [];
    const original = window.__qvHost.invoke.bind(window.__qvHost);
    window.__qvHost.invoke = (cmd, args) => {
      const start = performance.now();
      return original(cmd, args).finally(() => window.__qvTimed.push({ cmd, start, end: performance.now() }));
    };
  }
  return true;`;

/** Runs a page script that clicks something and resolves once `ready` (an expression) holds; resolves with the milliseconds between. */
function timeUntil(session, action, ready) {
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const start = performance.now();
    (${action})();
    const check = () => ((${ready}) ? done(performance.now() - start) : requestAnimationFrame(check));
    check();`);
}

const standin = await startStandin();
const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot } });
const invoke = async (cmd, args) => {
  const reply = await app.invoke(cmd, args);
  if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
  return reply.value;
};
try {
  const { session } = app;
  await signIn(session, standin, "bench@example.com");
  await invoke("save_autosave", { autosaveJson: autosave });
  await session.execute("location.reload(); return true;");
  await (await session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 30000 })).click();
  await session.waitFor(shown("editor-page"));
  await session.execute(TIMED_BRIDGE);

  // Save from the editor: a change first, so the save has something to do.
  await session.waitFor(shown("editor-title"));
  await session.execute(`document.querySelector('[data-testid="editor-title"]').click(); return true;`);
  const input = await session.waitFor(shown("editor-title-input"));
  await input.type(" 2\n");
  const saveMs = await timeUntil(
    session,
    `() => document.querySelector('[data-testid="save-button"]').click()`,
    `document.querySelector('[data-testid="save-toast"]')?.textContent.includes("Saved")`,
  );
  const hostSaveMs = await session.execute(`const t = window.__qvTimed.find((c) => c.cmd === "save_project"); return t.end - t.start;`);
  const projectId = (await invoke("load_project_index")).match(/"id":"([^"]+)"/)[1];
  const archiveMb = statSync(join(profile.dataDir, "projects", `${projectId}.qvproj`)).size / 1e6;

  // 1,000 entries in the index, the saved project first, then back to the list.
  const index = JSON.parse(await invoke("load_project_index"));
  for (let i = 0; i < 999; i++) {
    index.projects.push({ ...index.projects[0], id: `filler-${i}`, title: `Filler project ${i}`, video_filename: `video-${i}.mp4`, updated_at: new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString() });
  }
  await invoke("save_project_index", { indexJson: JSON.stringify(index) });
  const listMs = await timeUntil(
    session,
    `() => document.querySelector('[data-testid="editor-close-button"]').click()`,
    `document.querySelectorAll('[data-testid^="project-card-"]').length === 1000`,
  );
  // One keystroke narrowing 1,000 entries to the 111 that hold "Filler project 9".
  await session.execute(`
    const input = document.querySelector('[data-testid="project-search-input"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Filler project ");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return true;`);
  await session.waitUntil(`document.querySelectorAll('[data-testid^="project-card-"]').length === 999`);
  const keystrokeMs = await timeUntil(
    session,
    `() => { const input = document.querySelector('[data-testid="project-search-input"]');
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Filler project 9");
       input.dispatchEvent(new Event("input", { bubbles: true })); }`,
    `document.querySelectorAll('[data-testid^="project-card-"]').length === 111`,
  );
  await session.execute(`
    const input = document.querySelector('[data-testid="project-search-input"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return true;`);
  await session.waitUntil(`document.querySelectorAll('[data-testid^="project-card-"]').length === 1000`);

  // Open from the list.
  const openMs = await timeUntil(
    session,
    `() => document.querySelector('[data-testid="project-card-${projectId}"]').click()`,
    `document.querySelector('[data-testid="editor-title"]')?.textContent === "Benchmark manual 2"`,
  );
  const hostOpenMs = await session.execute(`const t = window.__qvTimed.findLast((c) => c.cmd === "load_project"); return t.end - t.start;`);

  // The autosave: a change, then a probe of the script thread's longest stall until the pass has written.
  await session.execute(`document.querySelector('[data-testid="editor-title"]').click(); return true;`);
  await (await session.waitFor(shown("editor-title-input"))).type(" 3\n");
  const stall = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    let last = performance.now(), longest = 0, longestAt = 0;
    const seen = window.__qvTimed.length;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      if (now - last > longest) { longest = now - last; longestAt = now; }
      last = now;
      const pass = window.__qvTimed.slice(seen).find((c) => c.cmd === "save_autosave");
      if (pass && now > pass.end + 200) {
        // The longest stall of the window around the pass, and how long the write took.
        done({ longest, nearPass: Math.abs(longestAt - pass.end) < 2000, writeMs: pass.end - pass.start });
      } else channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    setTimeout(() => done({ error: "no autosave pass within 40 s" }), 40000);`);
  if (stall.error) throw new Error(stall.error);

  const f = (ms) => `${ms.toFixed(0)} ms`;
  console.log(`manual: ${STEPS} steps, 1,000 screenshots of 1920x1080 (${(statSync(sample).size / 1e3).toFixed(0)} kB each)`);
  console.log(`save from the editor (click to "Saved"):     ${f(saveMs)}  (host's save_project ${f(hostSaveMs)}, page ${f(saveMs - hostSaveMs)}; archive ${archiveMb.toFixed(0)} MB)`);
  console.log(`open from the list (click to editor title):  ${f(openMs)}  (host's load_project ${f(hostOpenMs)})`);
  console.log(`project list with 1,000 entries (close editor to cards): ${f(listMs)}`);
  console.log(`search keystroke, 999 -> 111 entries:        ${f(keystrokeMs)}`);
  console.log(`longest script-thread stall while autosaving: ${f(stall.longest)}${stall.nearPass ? "" : " (not at the pass)"}; save_autosave took ${f(stall.writeMs)}`);
} finally {
  await app.close();
  standin.stop();
}
