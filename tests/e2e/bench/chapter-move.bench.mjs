// Figures for moving a chapter in the real window: its pick-up, its drop and
// the undo of the move, by keyboard and by pointer, in manuals of 10 and 500
// steps (chapters of up to 20). Each is the time from the input event to the
// next painted frame (the action runs, then a requestAnimationFrame, then
// the task after that frame), and to the frame after that one, where the
// drag library's measuring settles. Beside them, in the same window, the
// floor: a bare React list of as many rows on the same drag library, sensors
// and strategy (one memoised row each), its middle row moved the same ways
// and put back by an undo button. With QV_APP_BINARY_BEFORE set, that build
// is measured too; QV_CHAPTER_BENCH_MODES (default "default") names the
// drawing modes the app is started in (lib/drawingModes.mjs), each build
// and mode one variant. Variants take turns launch by launch, the
// order reversed every other round, and app and floor alternate.
//   tests/e2e/run.sh --bench bench/chapter-move.bench.mjs
//   QV_CHAPTER_BENCH_LAUNCHES=2 QV_CHAPTER_BENCH_SIZES=10,500
import { benchBuilds, launchApp, makeProfile } from "../lib/app.mjs";
import { benchMedia } from "../lib/benchMedia.mjs";
import { drawingModeEnv, drawingModes } from "../lib/drawingModes.mjs";
import { progress, summary } from "../lib/bench.mjs";
import { CLICK, KEY, openManual, press, settle, shown, stepTexts } from "../lib/editorBench.mjs";
import { loadHarness } from "../lib/pageHarness.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const SIZES = (process.env.QV_CHAPTER_BENCH_SIZES ?? "10,500").split(",").map(Number);
const MODES = drawingModes(process.env.QV_CHAPTER_BENCH_MODES);
const LAUNCHES = Number(process.env.QV_CHAPTER_BENCH_LAUNCHES ?? 2);
const REPEATS = 5;
const ACTIONS = ["keyboard pick-up", "keyboard drop", "keyboard undo", "pointer pick-up", "pointer drop", "pointer undo"];

/** Runs `body` over `args` in the page; resolves with [ms to the next painted frame, ms to the one after]. */
function toFrames(session, body, ...args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const args = Array.from(arguments).slice(0, -1);
     const start = performance.now();
     (function () { ${body} }).apply(null, args);
     const after = () => new Promise((resolve) => requestAnimationFrame(() => {
       const channel = new MessageChannel();
       channel.port1.onmessage = () => resolve(performance.now() - start);
       channel.port2.postMessage(0);
     }));
     after().then((first) => after().then((second) => done([first, second])));`,
    ...args,
  );
}

// Pointer events as the pointer sensor reads them: the primary button, at page coordinates.
const POINTER = `const [type, selector, dx, dy] = args;
  const handle = document.querySelector(selector);
  const box = handle.getBoundingClientRect();
  const init = { bubbles: true, cancelable: true, isPrimary: true, pointerId: 1, pointerType: "mouse", button: 0, buttons: type === "pointerup" ? 0 : 1,
    clientX: window.__qvPointer?.x ?? box.x + box.width / 2, clientY: window.__qvPointer?.y ?? box.y + box.height / 2 };
  if (type === "pointerdown") window.__qvPointer = { x: box.x + box.width / 2, y: box.y + box.height / 2, x0: box.x + box.width / 2, y0: box.y + box.height / 2 };
  else { init.clientX = window.__qvPointer.x0 + dx; init.clientY = window.__qvPointer.y0 + dy; }
  (type === "pointerdown" ? handle : document).dispatchEvent(new PointerEvent(type, { ...init, clientX: init.clientX, clientY: init.clientY }));
  if (type === "pointerup") window.__qvPointer = null;`;
const pointer = (session, type, selector, dx = 0, dy = 0) => session.execute(`const args = arguments; ${POINTER} return true;`, type, selector, dx, dy);

/** How far down the pointer moves an item so that the closest centre is the next item's: past the midpoint of the two centres. */
function downToNext(session, item, next) {
  return session.execute(
    `const a = document.querySelector(arguments[0]).getBoundingClientRect();
     const b = document.querySelector(arguments[1]).getBoundingClientRect();
     return (b.top + b.height / 2 - (a.top + a.height / 2)) / 2 + 12;`,
    item,
    next,
  );
}

/**
 * One round of moves of the item whose handle is `handle` onto the next one
 * (`item` and `next` are their boxes) and their undos; `undo` is the undo
 * button. Puts the list back as it was.
 */
async function movesOf(session, { handle, nextHandle, item, next, undo }) {
  const figures = {};
  // A drop that moved nothing would leave the undo nothing to undo, and its figures would say nothing.
  const moved = async (how) => {
    const after = await session.execute(
      `return !!(document.querySelector(arguments[1]).compareDocumentPosition(document.querySelector(arguments[0])) & Node.DOCUMENT_POSITION_FOLLOWING);`,
      item,
      next,
    );
    if (!after) throw new Error(`the ${how} drop did not move ${item} below ${next}`);
  };
  const place = async () => {
    // The list draws what is near its view: the item's box is there at once, its handle once drawn.
    await session.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: "start" }); return true;`, item);
    await session.waitFor(handle, { timeout: 30000 });
    await session.waitFor(nextHandle, { timeout: 30000 });
    await session.execute(
      `const item = document.querySelector(arguments[0]); item.scrollIntoView({ block: "start" });
       const panel = item.closest('[data-testid="chapter-panel"], [data-testid="bare-panel"]'); panel.scrollTop -= 8;
       document.querySelector(arguments[1]).focus({ preventScroll: true }); return true;`,
      item,
      handle,
    );
    await settle(session, 200);
  };
  await place();
  figures["keyboard pick-up"] = await toFrames(session, KEY, handle, "Space", " ");
  await settle(session, 200);
  await press(session, handle, "ArrowDown");
  await settle(session, 300);
  figures["keyboard drop"] = await toFrames(session, KEY, handle, "Space", " ");
  await settle(session, 400);
  await moved("keyboard");
  figures["keyboard undo"] = await toFrames(session, CLICK, undo);
  await settle(session, 400);

  await place();
  const dy = await downToNext(session, item, next);
  await pointer(session, "pointerdown", handle);
  await pointer(session, "pointermove", handle, 0, 3);
  figures["pointer pick-up"] = await toFrames(session, POINTER, "pointermove", handle, 0, 12);
  await settle(session, 200);
  await pointer(session, "pointermove", handle, 0, dy);
  await settle(session, 300);
  figures["pointer drop"] = await toFrames(session, POINTER, "pointerup", handle, 0, dy);
  await settle(session, 400);
  await moved("pointer");
  figures["pointer undo"] = await toFrames(session, CLICK, undo);
  await settle(session, 400);
  return figures;
}

async function measureApp(session, layout) {
  const c = Math.max(0, Math.floor(layout.chapterCount / 2) - 1);
  const rounds = [];
  for (let r = 0; r < REPEATS; r++) {
    rounds.push(await movesOf(session, { handle: shown(`chapter-drag-${c}`), nextHandle: shown(`chapter-drag-${c + 1}`), item: `[data-chapter="${layout.ids[c]}"]`, next: `[data-chapter="${layout.ids[c + 1]}"]`, undo: shown("undo-button") }));
  }
  return rounds;
}

async function measureFloor(session, count) {
  await loadHarness(session, "src/test/sortableListHarness.tsx");
  const texts = Array.from({ length: count }, (_, n) => stepTexts(n).step_title);
  await session.execute(`document.getElementById("root").style.display = "none"; window.__qvBareList.mount(arguments[0]); return true;`, texts);
  await settle(session, 300);
  const m = Math.floor(count / 2) - 1;
  const rounds = [];
  for (let r = 0; r < REPEATS; r++) {
    rounds.push(await movesOf(session, { handle: shown(`bare-drag-row-${m}`), nextHandle: shown(`bare-drag-row-${m + 1}`), item: `[data-bare-row="row-${m}"]`, next: `[data-bare-row="row-${m + 1}"]`, undo: shown("bare-undo") }));
  }
  await session.execute(`window.__qvBareList.unmount(); document.getElementById("root").style.display = ""; return true;`);
  return rounds;
}

const variants = benchBuilds().flatMap((build) =>
  MODES.map((mode) => ({ name: MODES.length > 1 ? `${build.name} ${mode}` : build.name, binary: build.binary, mode })),
);
const figures = new Map();
const add = (key, rounds) => {
  progress(`  ${key}: ${ACTIONS.map((action) => `${action} ${summary(rounds.map((round) => round[action][0])).median.toFixed(0)}`).join(", ")} ms`);
  const list = figures.get(key) ?? [];
  figures.set(key, list);
  for (const round of rounds) list.push(round);
};

const standin = await startStandin();
try {
  for (let launch = 0; launch < LAUNCHES * variants.length; launch++) {
    const round = Math.floor(launch / variants.length);
    const place = launch % variants.length;
    const variant = variants[round % 2 === 0 ? place : variants.length - 1 - place];
    const profile = makeProfile();
    const { mediaRoot, folder, sample } = benchMedia(profile);
    const env = { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot, ...drawingModeEnv(variant.mode) };
    const app = await launchApp({ profile, binary: variant.binary, locale: "en_US.UTF-8", env });
    try {
      const { session } = app;
      await session.command("POST", "/timeouts", { script: 120000 });
      await signIn(session, standin, "bench@example.com");
      for (const count of SIZES) {
        progress(`launch ${launch + 1}/${LAUNCHES * variants.length}, ${variant.name}, ${count} steps`);
        const layout = await openManual(session, app, count, folder, sample);
        const ids = JSON.parse(layout.json).project_data.chapters.map((chapter) => chapter.id);
        const floorFirst = launch % 2 === 1;
        if (floorFirst) add(`floor|${variant.name}|${count}`, await measureFloor(session, count));
        add(`${variant.name}|${count}`, await measureApp(session, { ...layout, ids }));
        if (!floorFirst) add(`floor|${variant.name}|${count}`, await measureFloor(session, count));
      }
    } finally {
      await app.close();
    }
  }
} finally {
  standin.stop();
}

const med = (rounds, action, frame) => summary(rounds.map((round) => round[action][frame])).median;
console.log(`chapter move: ms from the input event to the next painted frame / to the one after it, median of ${REPEATS * LAUNCHES}; floor: a bare React list of as many rows on the same drag library in the same window, taken in the same launch`);
for (const action of ACTIONS) {
  console.log(`\n${action}`);
  for (const { name } of variants) {
    const cells = SIZES.map((count) => {
      const app = figures.get(`${name}|${count}`);
      const floor = figures.get(`floor|${name}|${count}`);
      const [a1, a2, f1, f2] = [med(app, action, 0), med(app, action, 1), med(floor, action, 0), med(floor, action, 1)];
      return `${count}: ${a1.toFixed(0)} / ${a2.toFixed(0)} ms (floor ${f1.toFixed(0)} / ${f2.toFixed(0)}, ${(a1 / f1).toFixed(2)}x / ${(a2 / f2).toFixed(2)}x)`;
    });
    console.log(`  ${name.padEnd(18)} ${cells.join("   ")}`);
  }
}
