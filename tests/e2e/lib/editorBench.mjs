// The editor benchmarks' common part: a large manual of distinct steps
// restored from its autosave, and the time from an action to the painted
// frame after it.
import { linkSync } from "node:fs";
import { join } from "node:path";
import { BENCH_SESSION } from "./benchMedia.mjs";
import { sleep } from "./webdriver.mjs";

export const STEPS_PER_CHAPTER = 20;
export const shown = (testId) => `[data-testid="${testId}"]`;

// Distinct step texts of the kind an analysis writes: an operation on a
// screen element of some part of a business application.
const VERBS = ["Open", "Select", "Click", "Fill in", "Check", "Clear", "Choose", "Confirm", "Export", "Attach", "Review", "Rename", "Sort", "Filter", "Approve", "Archive", "Duplicate"];
const THINGS = ["the invoice list", "the customer record", "the date picker", "the approval form", "the shipping address", "the report filter", "the tax code field", "the user menu", "the project board", "the expense line", "the attachment panel", "the search box", "the currency selector", "the status column", "the comment thread", "the print dialog", "the sidebar", "the supplier card", "the payment terms"];
const PLACES = ["on the Sales screen", "in the Accounting module", "under Settings", "on the dashboard", "in the Purchasing tab", "in the HR portal", "on the order page", "in the warehouse view", "in the admin console", "on the month-end checklist", "in the team workspace"];
const pick = (list, n) => list[n % list.length];

export function stepTexts(n) {
  const verb = pick(VERBS, n);
  const thing = pick(THINGS, Math.floor(n / VERBS.length) + n);
  const place = pick(PLACES, Math.floor(n / 3));
  return {
    step_title: `${verb} ${thing} ${place} (${n + 1})`,
    goal: `${thing[0].toUpperCase()}${thing.slice(1)} shows the values for step ${n + 1}`,
    actions: [`Go to ${place.replace(/^(on|in|under) /, "")}`, `${verb} ${thing}`, `Wait until ${thing} is saved`],
    notes: n % 3 === 0 ? [`Ask the team lead before changing ${thing}`] : [],
  };
}

/** The autosave of a manual of `count` steps in chapters of 20 (at least two), each step with a picture of its own. */
export function autosaveOf(count, folder, sample) {
  const steps = [];
  for (let s = 0; s < count; s++) {
    const imageId = `img_${count}_${String(s + 1).padStart(4, "0")}`;
    linkSync(sample, join(folder, `${imageId}.png`));
    steps.push({
      id: `step-${count}-${s}`,
      ...stepTexts(s),
      image_id: imageId,
      image_time: "00:10",
      is_manual: false,
      candidate_image_ids: [],
      annotations: [{ id: `r${s}`, type: "rect", x: 100, y: 100, width: 300, height: 80, color: "#FF0000" }],
      crop_rect: { x: 0.1, y: 0.1, width: 0.8, height: 0.8 },
    });
  }
  const perChapter = Math.min(STEPS_PER_CHAPTER, Math.ceil(count / 2));
  const chapters = [];
  for (let c = 0; c * perChapter < count; c++) {
    chapters.push({ id: `chapter-${count}-${c}`, chapter_title: `Part ${c + 1}: ${pick(PLACES, c)}`, chapter_goal: "", steps: steps.slice(c * perChapter, (c + 1) * perChapter) });
  }
  return {
    json: JSON.stringify({
      project_data: {
        metadata: { app_version: "1.0.0", processed_at: new Date().toISOString(), video_info: { filename: "long.mp4", duration_sec: 3600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 3600 } },
        meta: { title: `Month-end closing, ${count} steps` },
        chapters,
      },
      app_state: { current_project_id: null, session_id: BENCH_SESSION, screenshot_dir: folder, video_filename: "long.mp4", duration_sec: 3600, resolution: "1920x1080", trim_start_sec: 0, trim_end_sec: 3600 },
    }),
    chapterCount: chapters.length,
    perChapter,
  };
}

/** Runs `body` (a page function body over `args`) and resolves with the milliseconds until the frame after it is painted. */
export function toNextFrame(session, body, ...args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     const start = performance.now();
     (function () { ${body} }).apply(null, args);
     // React finishes an event's render in a microtask; what follows it is the browser's frame.
     // Reading a layout figure there brings the frame's style and layout forward, so they are timed apart.
     queueMicrotask(() => queueMicrotask(() => {
       window.__qvScriptMs = performance.now() - start;
       void document.documentElement.offsetHeight;
       window.__qvLayoutMs = performance.now() - start - window.__qvScriptMs;
     }));
     requestAnimationFrame(() => {
       const channel = new MessageChannel();
       channel.port1.onmessage = () => done([performance.now() - start, window.__qvScriptMs, window.__qvLayoutMs]);
       channel.port2.postMessage(0);
     });`,
    ...args,
  ).then(([total, script, layout]) => {
    lastShares = { script, layout };
    return total;
  });
}
/** The script's share (the action's handlers and React's render) and the style and layout share of the last figure taken. */
let lastShares = { script: NaN, layout: NaN };
export const sharesOfLast = () => lastShares;

/** Two frames and then `ms` of quiet, so one action's after-work does not fall into the next one's figure. */
export async function settle(session, ms = 150) {
  await session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  await sleep(ms);
}

export const TYPE_INTO = `
  const input = document.querySelector(args[0]);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, args[1]);
  input.dispatchEvent(new Event("input", { bubbles: true }));`;
export const KEY = `document.querySelector(args[0]).dispatchEvent(new KeyboardEvent("keydown", { code: args[1], key: args[2], bubbles: true, cancelable: true }));`;
export const CLICK = `document.querySelector(args[0]).click();`;

export const press = (session, selector, code, key = code) => session.execute(`const args = arguments; ${KEY} return true;`, selector, code, key);

/**
 * Scrolls the list until the element is on the page and in view, as the user
 * scrolls to what they work on: the list draws only the rows near its view.
 */
export async function bringIntoView(session, selector, c) {
  await session.waitUntil(
    `(() => { const element = document.querySelector(arguments[0]);
       if (element) { element.scrollIntoView({ block: "center" }); return true; }
       const panel = document.querySelector('[data-testid="chapter-panel"]');
       const chapter = document.querySelector(arguments[1]);
       if (chapter) chapter.scrollIntoView({ block: "start" }); else panel.scrollTop += panel.clientHeight;
       return false; })()`,
    { args: [selector, shown(`chapter-${c}`)], timeout: 30000 },
  );
}

/**
 * Waits until the step rows in view show their thumbnails and the page's
 * script thread has been free for two seconds (no gap over 100 ms), so no
 * picture drawing of the opening falls into the figures.
 */
export async function openingSettled(session) {
  for (let i = 0; i < 900; i++) {
    const pictured = await session.execute(
      `const panel = document.querySelector('[data-testid="chapter-panel"]').getBoundingClientRect();
       const rows = [...document.querySelectorAll('[data-testid^="step-"][aria-selected]')].filter((row) => {
         const box = row.getBoundingClientRect();
         return box.bottom > panel.top && box.top < panel.bottom;
       });
       return rows.length > 0 && rows.every((row) => row.querySelector("img"));`,
    );
    if (pictured) {
      const longestGap = await session.executeAsync(
        `const done = arguments[0];
         let last = performance.now(), longest = 0;
         const until = last + 2000;
         const channel = new MessageChannel();
         channel.port1.onmessage = () => {
           const now = performance.now();
           longest = Math.max(longest, now - last);
           last = now;
           if (now < until) channel.port2.postMessage(0); else done(longest);
         };
         channel.port2.postMessage(0);`,
      );
      if (longestGap < 100) return;
    }
    await sleep(1000);
  }
  throw new Error("the opened manual never settled");
}

// The longest time between two painted frames from the start call to the end call.
export const GAPS_START = `window.__qvGaps = { last: performance.now(), longest: 0, on: true };
  const tick = (now) => { const gaps = window.__qvGaps; gaps.longest = Math.max(gaps.longest, now - gaps.last); gaps.last = now; if (gaps.on) requestAnimationFrame(tick); };
  requestAnimationFrame(tick); return true;`;
export const GAPS_END = `const gaps = window.__qvGaps; gaps.on = false; return Math.max(gaps.longest, performance.now() - gaps.last);`;

/** Restores the manual from its autosave; resolves with its layout and the longest frame gap until it settled. */
export async function openManual(session, app, count, folder, sample) {
  const layout = autosaveOf(count, folder, sample);
  const reply = await app.invoke("save_autosave", { autosaveJson: layout.json });
  if (!reply.ok) throw new Error(`save_autosave: ${reply.error}`);
  await session.reload();
  const restore = await session.waitFor(shown("recovery-restore-button"), { visible: true, timeout: 30000 });
  await session.execute(GAPS_START);
  await restore.click();
  await session.waitFor(shown("editor-page"), { timeout: 30000 });
  await openingSettled(session);
  return { ...layout, openingGap: await session.execute(GAPS_END) };
}

