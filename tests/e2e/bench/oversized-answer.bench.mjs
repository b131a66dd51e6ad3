// What an oversized AI answer costs the real app: a 50 MB manual of 1,000
// steps from the stand-in, measured from the moment the run starts until it
// has either refused the answer or got past the answer to the screenshot
// phase (40 %). Prints the web process's peak memory beside its memory at
// rest before the run, and the longest stall of the page's script thread
// (the largest gap between 10 ms timer ticks) beside the longest gap while
// the page is idle.
//   tests/e2e/run.sh --bench bench/oversized-answer.bench.mjs [steps] [megabytes]
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { clickWhenFree, control, makeRecording, signIn } from "../lib/analysis.mjs";
import { launchApp, makeProfile } from "../lib/app.mjs";
import { memoryOf, treeMemory } from "../lib/processTree.mjs";
import { startStandin } from "../lib/standin.mjs";
import { sleep } from "../lib/webdriver.mjs";

const steps = Number(process.argv[2] ?? 1000);
const megabytes = Number(process.argv[3] ?? 50);
// One note of this many one-byte characters on every step.
const padding = Math.round((megabytes * 1e6) / steps);

const standin = await startStandin();
const profile = makeProfile();
const recording = makeRecording(profile.root);
const app = await launchApp({ profile, locale: "ja_JP.UTF-8", env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: join(profile.root, "media") } });
try {
  const { session } = app;
  await signIn(app, standin);
  // A busy machine may take a while over the probe.
  for (let i = 0; i < 10 && !(await session.findAll('[data-testid="analyze-button"]')).length; i++) {
    await app.invoke("plugin:test|drop", { paths: [recording] });
    await session.waitFor('[data-testid="analyze-button"]', { timeout: 30000 }).catch(() => {});
  }
  if (!(await session.findAll('[data-testid="analyze-button"]')).length) {
    const said = await session.execute("return document.body.innerText.replace(/\\s+/g, ' ').slice(0, 400);");
    throw new Error(`the recording was never taken; the page shows: ${said}`);
  }
  // The kernel cuts process names to 15 characters.
  const web = treeMemory(app.pid()).find(({ name }) => name.startsWith("WebKitWebProces"))?.pid;
  if (!web) throw new Error(`no web process under ${app.pid()}: ${readdirSync("/proc").length} processes`);

  const probe = `
    window.__gap = { last: performance.now(), max: 0 };
    window.__gapTimer = setInterval(() => {
      const now = performance.now();
      window.__gap.max = Math.max(window.__gap.max, now - window.__gap.last);
      window.__gap.last = now;
    }, 10);
    return true;`;
  await session.execute(probe);
  await sleep(3000);
  const idleGap = await session.execute("return window.__gap.max;");
  const restMiB = memoryOf(web).rssMiB;

  await control(standin, "scripts", { path: "/api/ai/gemini/generate", kind: "analysis", step_count: steps, step_padding: padding });
  await session.execute(probe);
  const started = Date.now();
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  const agree = await session.findAll('[data-testid="ai-consent-agree"]');
  if (agree.length) await agree[0].click();

  // Until the run refuses the answer, opens the editor or reaches the screenshots.
  // Sampled on a timer of its own: a stalled page holds up the driver's calls.
  let peakMiB = 0;
  const sampler = setInterval(() => (peakMiB = Math.max(peakMiB, memoryOf(web)?.rssMiB ?? 0)), 20);
  let outcome = "";
  for (const deadline = Date.now() + 10 * 60_000; Date.now() < deadline; ) {
    outcome = await session
      .execute(`
        const error = document.querySelector('[data-testid="analysis-error"]');
        if (error) return "error: " + error.textContent;
        if (document.querySelector('[data-testid="editor-page"]')) return "editor";
        const progress = document.querySelector('[data-testid="analysis-progress-text"]')?.textContent ?? "";
        return parseInt(progress, 10) >= 40 ? "past the answer (" + progress + ")" : "";`)
      .catch(() => "");
    if (outcome) break;
    await sleep(100);
  }
  const seconds = (Date.now() - started) / 1000;
  const stall = await session.execute("clearInterval(window.__gapTimer); return window.__gap.max;");
  clearInterval(sampler);
  const cancel = await session.findAll('[data-testid="analysis-cancel-button"]');
  if (cancel.length) await cancel[0].click();

  console.log(`answer: ${steps} steps, about ${megabytes} MB; outcome after ${seconds.toFixed(1)} s: ${outcome || "none within 10 min"}`);
  console.log(`web process memory: peak ${peakMiB.toFixed(0)} MB, at rest ${restMiB.toFixed(0)} MB, ratio ${(peakMiB / restMiB).toFixed(2)}`);
  console.log(`longest page stall: ${stall.toFixed(0)} ms, idle ${idleGap.toFixed(0)} ms, ratio ${(stall / idleGap).toFixed(1)}`);
} finally {
  await app.close();
  standin.stop();
}
