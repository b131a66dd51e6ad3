// Figures for the project library on the real app, with a manual of 100
// steps and 1,000 screenshots (each step's own and nine candidates): the
// save from the editor (the page's work and the host's archive), the open
// from the list, the list's render with 1,000 entries and one search
// keystroke, and the longest stall of the page's script thread around an
// autosave pass. The host's shares are timed again around the bare commands.
//   tests/e2e/run.sh --bench bench/projects.bench.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { BENCH_SESSION, benchMedia, benchStep } from "../lib/benchMedia.mjs";
import { launchApp, makeProfile } from "../lib/app.mjs";
import { retitleManual } from "../lib/editor.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const STEPS = 100;
const SESSION = BENCH_SESSION;
const shown = (testId) => `[data-testid="${testId}"]`;

const profile = makeProfile();
const { mediaRoot, folder, sample } = benchMedia(profile);

const steps = [];
for (let s = 0; s < STEPS; s++) {
  const imageId = `img_${String(s + 1).padStart(4, "0")}`;
  const candidates = Array.from({ length: 9 }, (_, c) => `${imageId}_c${c + 1}`);
  for (const id of [imageId, ...candidates]) copyFileSync(sample, join(folder, `${id}.png`));
  steps.push(benchStep(s, imageId, candidates));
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

/** A page script that puts a text into the search field as typing does. */
const searchFor = (text) => `
  const input = document.querySelector('[data-testid="project-search-input"]');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, ${JSON.stringify(text)});
  input.dispatchEvent(new Event("input", { bubbles: true }));`;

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
  // A save of 1,000 images and the 31-s probe outlast the driver's default script limit.
  await session.command("POST", "/timeouts", { script: 120000 });
  await signIn(session, standin, "bench@example.com");
  await invoke("save_autosave", { autosaveJson: autosave });
  await session.reload();
  await (await session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 30000 })).click();
  await session.waitFor(shown("editor-page"));

  // Save from the editor: a change first, so the save has something to do.
  await retitleManual(session, "Benchmark manual 2");
  const saveMs = await timeUntil(
    session,
    `() => document.querySelector('[data-testid="save-button"]').click()`,
    `document.querySelector('[data-testid="save-toast"]')?.textContent.includes("Saved")`,
  );
  const projectId = (await invoke("load_project_index")).match(/"id":"([^"]+)"/)[1];
  const archive = join(profile.dataDir, "projects", `${projectId}.qvproj`);
  const archiveMb = statSync(archive).size / 1e6;
  // The host's share: the same save and open again, timed around the bare commands.
  const projectJson = execFileSync("python3", ["-c", "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('project.json').decode())", archive], { encoding: "utf8" });
  const imageEntries = steps.flatMap((step) => [
    { image_id: step.image_id, source_path: join(folder, `${step.image_id}.png`), is_candidate: false },
    ...step.candidate_image_ids.map((id) => ({ image_id: id, source_path: join(folder, `${id}.png`), is_candidate: true })),
  ]);
  const timeCommand = (cmd, args) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const start = performance.now();
       window.__qvHost.invoke(arguments[0], arguments[1]).then(() => done(performance.now() - start), (e) => done(-1));`,
      cmd,
      args,
    );
  const hostSaveMs = await timeCommand("save_project", { projectId, projectJson, metaJson: "{}", imageEntries });
  const hostOpenMs = await timeCommand("load_project", { projectId });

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
  // One keystroke narrowing 999 entries to the 110 that hold "Filler project 9".
  await session.execute(`${searchFor("Filler project ")} return true;`);
  await session.waitUntil(`document.querySelectorAll('[data-testid^="project-card-"]').length === 999`);
  const keystrokeMs = await timeUntil(
    session,
    `() => { ${searchFor("Filler project 9")} }`,
    `document.querySelectorAll('[data-testid^="project-card-"]').length === 110`,
  );
  await session.execute(`${searchFor("")} return true;`);
  await session.waitUntil(`document.querySelectorAll('[data-testid^="project-card-"]').length === 1000`);

  // Open from the list.
  const openMs = await timeUntil(
    session,
    `() => document.querySelector('[data-testid="project-card-${projectId}"]').click()`,
    `document.querySelector('[data-testid="editor-title"]')?.textContent === "Benchmark manual 2"`,
  );

  // The autosave: a change, then the script thread's stalls over one timer period, set
  // against the time the pass wrote (the timer runs from the editor's opening).
  await retitleManual(session, "Benchmark manual 3");
  const probe = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const stalls = [];
    let last = performance.now();
    const until = last + 31000;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      if (now - last > 8) stalls.push({ at: performance.timeOrigin + now, ms: now - last });
      last = now;
      if (now < until) channel.port2.postMessage(0);
      else done(stalls);
    };
    channel.port2.postMessage(0);`);
  const passAt = Date.parse(JSON.parse(await invoke("load_autosave")).project_data.metadata.processed_at);
  const longest = (list) => list.reduce((most, s) => Math.max(most, s.ms), 0);
  const nearPass = longest(probe.filter((s) => Math.abs(s.at - passAt) < 1500));
  const elsewhere = longest(probe.filter((s) => Math.abs(s.at - passAt) >= 1500));

  const f = (ms) => `${ms.toFixed(0)} ms`;
  console.log(`manual: ${STEPS} steps, 1,000 screenshots of 1920x1080 (${(statSync(sample).size / 1e3).toFixed(0)} kB each)`);
  console.log(`save from the editor (click to "Saved"):     ${f(saveMs)}  (the host's save_project alone, timed again: ${f(hostSaveMs)}; archive ${archiveMb.toFixed(0)} MB)`);
  console.log(`open from the list (click to editor title):  ${f(openMs)}  (the host's load_project alone: ${f(hostOpenMs)})`);
  console.log(`project list with 1,000 entries (close editor to cards): ${f(listMs)}`);
  console.log(`search keystroke, 999 -> 110 entries:        ${f(keystrokeMs)}`);
  console.log(`longest script-thread stall within 1.5 s of the autosave pass: ${f(nearPass)} (elsewhere in the same 31 s: ${f(elsewhere)})`);
} finally {
  await app.close();
  standin.stop();
}
