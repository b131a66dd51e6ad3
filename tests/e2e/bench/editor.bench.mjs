// Figures for editing a manual of 10, 100 and 500 steps in the real window:
// the time from one user action to the next painted frame (the action runs,
// then a requestAnimationFrame, then the task after that frame), for a
// character typed into the selected step's title, a manual title commit, a
// keyboard step reorder and chapter reorder (the drop), undo and redo of a
// step text edit. Each figure stands beside the same action at 10 steps and
// beside a floor in the same web view: a bare React list of as many plain
// rows, one row's text changed or one row moved through the same DOM events,
// and the frame of a page where nothing changes. Also the longest time
// between two painted frames while the manual opens from its autosave,
// beside the longest while the plain list of as many rows mounts. App and floor take turns,
// their order swapped launch by launch. With QV_APP_BINARY_BEFORE set, that
// build is measured too, in alternation with this one. Each action's figure
// is also split: the script (its handlers and React's render and commit, up
// to the microtasks after it), then style and layout (brought forward by
// reading a layout figure there), the rest being the wait for the frame and
// its paint.
//   tests/e2e/run.sh --bench bench/editor.bench.mjs
//   QV_EDITOR_BENCH_LAUNCHES=3 (launches per build, default 2)
//   QV_EDITOR_BENCH_SIZES=10,500 (manual sizes, default 10,100,500)
import { benchMedia } from "../lib/benchMedia.mjs";
import { bringIntoView, CLICK, GAPS_END, GAPS_START, KEY, openingSettled, openManual, press, settle, sharesOfLast, shown, STEPS_PER_CHAPTER, stepTexts, toNextFrame, TYPE_INTO } from "../lib/editorBench.mjs";
import { benchBuilds, launchApp, makeProfile } from "../lib/app.mjs";
import { progress, summary } from "../lib/bench.mjs";
import { loadHarness } from "../lib/pageHarness.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const SIZES = (process.env.QV_EDITOR_BENCH_SIZES ?? "10,100,500").split(",").map(Number);
const REPEATS = 7;
const LAUNCHES = Number(process.env.QV_EDITOR_BENCH_LAUNCHES ?? 2);


/** Brings a step row into the list's view and clicks it, as the user selects the step they work on. */
async function selectStep(session, c, s) {
  const row = shown(`step-${c}-${s}`);
  await bringIntoView(session, row, c);
  await session.execute(`document.querySelector(arguments[0]).click(); return true;`, row);
  await session.waitFor(shown("step-title-input"));
}

/** One keyboard move on a drag handle of chapter `c`, brought into view and focused: pick up, one place in `direction`, and the timed drop. */
async function keyboardMove(session, handle, c, direction) {
  await bringIntoView(session, handle, c);
  await session.execute(`document.querySelector(arguments[0]).focus({ preventScroll: true }); return true;`, handle);
  await settle(session, 100);
  await press(session, handle, "Space", " ");
  await settle(session, 100);
  await press(session, handle, direction);
  await settle(session, 300);
  const ms = await toNextFrame(session, KEY, handle, "Space", " ");
  // The moved items slide to their places.
  await settle(session, 400);
  return ms;
}

/** The editor's figures on a manual of `count` steps, one list of milliseconds per action. */
async function measureEditor(session, count, layout) {
  const c = Math.floor(layout.chapterCount / 2);
  const s = Math.floor(layout.perChapter / 2);
  await selectStep(session, c, s);
  await openingSettled(session);
  const figures = { typed: [], title: [], undo: [], redo: [], stepMove: [], chapterMove: [] };
  const shares = Object.fromEntries(Object.keys(figures).map((action) => [action, []]));
  const take = async (action, figure) => {
    figures[action].push(await figure);
    shares[action].push(sharesOfLast());
  };
  const titleInput = shown("step-title-input");
  let text = await session.execute(`return document.querySelector(arguments[0]).value;`, titleInput);
  for (let r = 0; r < REPEATS; r++) {
    text += "abcdefg"[r];
    await take("typed", toNextFrame(session, TYPE_INTO, titleInput, text));
    // Past the typing merge, so undo and redo act on a recorded edit.
    await settle(session, 400);
    await take("undo", toNextFrame(session, CLICK, shown("undo-button")));
    await settle(session);
    await take("redo", toNextFrame(session, CLICK, shown("redo-button")));
    await settle(session);

    await session.execute(`document.querySelector('[data-testid="editor-title"]').click(); return true;`);
    await session.waitFor(shown("editor-title-input"));
    await session.execute(`const args = arguments; ${TYPE_INTO} return true;`, shown("editor-title-input"), `Month-end closing, ${count} steps, revision ${r + 1}`);
    await take("title", toNextFrame(session, KEY, shown("editor-title-input"), "Enter", "Enter"));
    await settle(session);

    // Down on even repeats and back up on odd ones, so the manual returns to its order.
    const down = r % 2 === 0;
    await take("stepMove", keyboardMove(session, shown(`step-drag-${c}-${down ? s : s + 1}`), c, down ? "ArrowDown" : "ArrowUp"));
    await take("chapterMove", keyboardMove(session, shown(`chapter-drag-${down ? c - 1 : c}`), down ? c - 1 : c, down ? "ArrowDown" : "ArrowUp"));
  }
  return { figures, shares };
}

/** The floor's figures with `count` plain rows: one row's text typed, one row moved, and a frame with nothing changed. */
async function measureFloor(session, count) {
  const texts = Array.from({ length: count }, (_, n) => stepTexts(n).step_title);
  const edited = Math.floor(count / 2);
  await session.execute(GAPS_START);
  await session.execute(`document.getElementById("root").style.display = "none"; window.__qvPlainList.mount(arguments[0], arguments[1]); return true;`, texts, edited);
  await settle(session, 300);
  const figures = { typed: [], moved: [], blank: [], open: [await session.execute(GAPS_END)] };
  let text = texts[edited];
  for (let r = 0; r < REPEATS; r++) {
    text += "abcdefg"[r];
    figures.typed.push(await toNextFrame(session, TYPE_INTO, shown("plain-input"), text));
    await settle(session);
    figures.moved.push(await toNextFrame(session, CLICK, shown("plain-move")));
    await settle(session);
    figures.blank.push(await toNextFrame(session, ""));
    await settle(session);
  }
  await session.execute(`window.__qvPlainList.unmount(); document.getElementById("root").style.display = ""; return true;`);
  return figures;
}

const builds = benchBuilds();
const samples = new Map(builds.map((build) => [build.name, new Map()]));
const shares = new Map(builds.map((build) => [build.name, new Map()]));
const floors = new Map();
const add = (map, key, values) => map.set(key, [...(map.get(key) ?? []), ...values]);

const standin = await startStandin();
try {
  for (let launch = 0; launch < LAUNCHES; launch++) {
    for (const build of builds) {
      const profile = makeProfile();
      const { mediaRoot, folder, sample } = benchMedia(profile);
      const app = await launchApp({ profile, binary: build.binary, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot } });
      try {
        const { session } = app;
        await session.command("POST", "/timeouts", { script: 120000 });
        await signIn(session, standin, "bench@example.com");
        for (const count of SIZES) {
          progress(`launch ${launch + 1}/${LAUNCHES}, ${build.name}, ${count} steps`);
          const layout = await openManual(session, app, count, folder, sample);
          const floorFirst = launch % 2 === 1;
          const runFloor = async () => {
            await loadHarness(session, "src/test/plainListHarness.tsx");
            for (const [action, values] of Object.entries(await measureFloor(session, count))) add(floors, `${action}@${count}`, values);
          };
          if (floorFirst) await runFloor();
          const measured = await measureEditor(session, count, layout);
          const figures = { ...measured.figures, open: [layout.openingGap] };
          for (const [action, values] of Object.entries(measured.shares)) add(shares.get(build.name), `${action}@${count}`, values);
          for (const [action, values] of Object.entries(figures)) add(samples.get(build.name), `${action}@${count}`, values);
          progress(`  ${Object.entries(figures).map(([action, values]) => `${action} ${summary(values).median.toFixed(0)} ms`).join(", ")}`);
          if (!floorFirst) await runFloor();
        }
      } finally {
        await app.close();
      }
    }
  }
} finally {
  standin.stop();
}

const med = (values) => summary(values).median;
const ms = (value) => `${value.toFixed(1).padStart(6)} ms`;
const ACTIONS = [
  ["typed", "a character typed in the step title", "typed"],
  ["title", "manual title commit", "typed"],
  ["stepMove", "step reorder (keyboard drop)", "moved"],
  ["chapterMove", "chapter reorder (keyboard drop)", "moved"],
  ["undo", "undo of a step title edit", "typed"],
  ["redo", "redo of a step title edit", "typed"],
  ["open", "longest frame gap while the manual opens (restore click until settled; floor: mounting the plain list)", "open"],
];
console.log(`editor: time from the action to the next painted frame, median of ${REPEATS * LAUNCHES} per figure (opening: of ${LAUNCHES}); manuals of ${SIZES.join(" / ")} steps in chapters of up to ${STEPS_PER_CHAPTER}`);
console.log(`floor: a bare React list of as many plain rows in the same web view (one row's text typed, or one row moved)`);
for (const [action, label, floorAction] of ACTIONS) {
  console.log(`\n${label}`);
  for (const build of builds) {
    const figures = samples.get(build.name);
    const at10 = figures.has(`${action}@10`) ? med(figures.get(`${action}@10`)) : NaN;
    const cells = SIZES.map((count) => {
      const value = med(figures.get(`${action}@${count}`));
      const floor = med(floors.get(`${floorAction}@${count}`));
      return `${count}: ${ms(value)} (+${(value - at10).toFixed(1)} over 10, ${(value / floor).toFixed(1)}x floor)`;
    });
    console.log(`  ${build.name.padEnd(6)} ${cells.join("   ")}`);
  }
}
console.log("\nfloors");
for (const [action, label] of [["typed", "plain list, one row's text typed"], ["moved", "plain list, one row moved"], ["blank", "a frame with nothing changed"], ["open", "plain list mounted, longest gap"]]) {
  console.log(`  ${label.padEnd(34)} ${SIZES.map((count) => `${count}: ${ms(med(floors.get(`${action}@${count}`)))}`).join("   ")}`);
}
console.log("\nwhere the time goes: median ms of the script (handlers and React's render), then of style and layout, the rest being paint");
for (const [action, label] of ACTIONS.filter(([action]) => action !== "open")) {
  console.log(`  ${label}`);
  for (const build of builds) {
    const split = SIZES.map((count) => {
      const taken = shares.get(build.name).get(`${action}@${count}`);
      return `${count}: ${med(taken.map((share) => share.script)).toFixed(1)} + ${med(taken.map((share) => share.layout)).toFixed(1)}`;
    });
    console.log(`    ${build.name.padEnd(6)} ${split.join("   ")}`);
  }
}
