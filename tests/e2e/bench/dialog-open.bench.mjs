// Opening the shared dialogs in the real window (the settings and the
// annotation settings, from the header's menu): the longest gap between
// frames from the press until a second after the dialog shows. Beside it, a
// bare web view that shows a plain dim overlay and a panel of the same size
// over a page of text, and the same with a 4 px backdrop blur, which is the
// engine's own price of one. The app and the bare view take turns run by
// run; with QV_APP_BINARY_BEFORE set the two builds take turns too.
//   tests/e2e/run.sh --bench bench/dialog-open.bench.mjs [runs]
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { benchBuilds, launchApp, repoRoot } from "../lib/app.mjs";
import { progress, summary } from "../lib/bench.mjs";
import { signIn, startStandin } from "../lib/standin.mjs";

const runs = Number(process.argv[2] ?? 5);
const work = mkdtempSync(join(tmpdir(), "qv-dialog-bench-"));
const blankView = join(work, "blank-view");
const webkitFlags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
execFileSync("cc", ["-O2", "-o", blankView, join(repoRoot, "tests/e2e/bench/blank_view.c"), ...webkitFlags]);

// [name, menu item, dialog, its close button]
const dialogs = [
  ["settings", "header-open-general-settings", "settings-dialog", "settings-close-button"],
  ["annotation settings", "header-open-annotation-settings", "annotation-settings-dialog", "annotation-settings-close-button"],
];

/** The bare view's page: after its first frames it adds the overlay and the panel and sets its title to the longest gap. */
function floorPage(blur) {
  const lines = Array.from({ length: 40 }, (_, i) => `<p>Line ${i + 1} of a page of ordinary text behind the dialog.</p>`).join("");
  return `<!doctype html><html><head><style>
    body { margin: 0; font: 14px sans-serif; }
    @keyframes fade { from { opacity: 0; } }
    @keyframes zoom { from { opacity: 0; transform: scale(0.95); } }
    .overlay { position: fixed; inset: 0; z-index: 50; background: rgb(0 0 0 / 10%); animation: fade 100ms; }
    .blur .overlay { backdrop-filter: blur(4px); -webkit-backdrop-filter: blur(4px); }
    .panel { position: fixed; z-index: 50; left: calc(50% - 210px); top: calc(50% - 165px); width: 420px; height: 330px;
      box-sizing: border-box; padding: 24px; border-radius: 16px; background: white; box-shadow: 0 0 0 1px rgb(0 0 0 / 10%); animation: zoom 100ms; }
    </style></head><body class="${blur ? "blur" : ""}"><main>${lines}</main><script>
    const open = () => {
      let last = performance.now(), longest = 0;
      document.body.insertAdjacentHTML("beforeend", '<div class="overlay"></div><div class="panel"><h2>Settings</h2><p>A plain panel.</p></div>');
      const shownAt = performance.now();
      const frame = (now) => {
        longest = Math.max(longest, now - last);
        last = now;
        if (now < shownAt + 1000) requestAnimationFrame(frame);
        else document.title = String(longest);
      };
      requestAnimationFrame(frame);
    };
    setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(open)), 500);
    </script></body></html>`;
}
const floors = [
  ["bare web view, plain dim", join(work, "dim.html"), false],
  ["bare web view, 4 px backdrop blur", join(work, "blur.html"), true],
];
for (const [, file, blur] of floors) writeFileSync(file, floorPage(blur));

/** One bare view: the longest frame gap, in ms, of its overlay's first second. */
function floorGap(file) {
  return new Promise((resolve, reject) => {
    const child = spawn(blankView, [file], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    child.stdout.on("data", (data) => (output += data));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve(Number(output.trim())) : reject(new Error(`bare view exited with ${code}`))));
  });
}

/** Opens one dialog from the header's menu and closes it again: the longest frame gap from the press to a second after it shows. */
async function openGap(session, item, dialog, close) {
  await (await session.find("[data-testid=header-settings-menu]")).click();
  await session.waitFor(`[data-testid=${item}]`, { visible: true });
  const gap = await session.executeAsync(
    `const [item, dialog, done] = arguments;
     let last = performance.now(), longest = 0, shownAt = null;
     const frame = (now) => {
       longest = Math.max(longest, now - last);
       last = now;
       if (shownAt === null && document.querySelector('[data-testid="' + dialog + '"]')) shownAt = now;
       if (shownAt === null || now < shownAt + 1000) requestAnimationFrame(frame);
       else done(longest);
     };
     document.querySelector('[data-testid="' + item + '"]').click();
     requestAnimationFrame(frame);`,
    item,
    dialog,
  );
  await (await session.find(`[data-testid=${close}]`)).click();
  await session.waitUntil(`document.querySelector('[data-testid="${dialog}"]') === null`);
  return gap;
}

const builds = benchBuilds();
const standin = await startStandin();
const apps = new Map();
try {
  for (const build of builds) {
    const app = await launchApp({ binary: build.binary, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });
    apps.set(build.name, app);
    await signIn(app.session, standin, `bench-${build.name}@example.com`);
  }
  const figures = new Map([...floors.map(([name]) => [name, []]), ...builds.flatMap((build) => dialogs.map(([name]) => [`${build.name}: ${name}`, []]))]);
  for (let run = 0; run < runs; run++) {
    for (const [name, file] of floors) {
      progress(`run ${run + 1}/${runs}: ${name}`);
      figures.get(name).push(await floorGap(file));
    }
    for (const build of builds) {
      for (const [name, item, dialog, close] of dialogs) {
        progress(`run ${run + 1}/${runs}, ${build.name}: ${name}`);
        figures.get(`${build.name}: ${name}`).push(await openGap(apps.get(build.name).session, item, dialog, close));
      }
    }
  }
  const floor = summary(figures.get(floors[0][0])).median;
  console.log(`longest frame gap in the first second of a dialog, ${runs} opens each (the first open of each app included); load ${loadavg()[0].toFixed(1)}`);
  for (const [name, gaps] of figures) {
    const { median, min, max } = summary(gaps);
    console.log(`${name}: median ${median.toFixed(0)} ms (${min.toFixed(0)}-${max.toFixed(0)}), ${(median / floor).toFixed(2)}× the plain dim in a bare web view`);
  }
} finally {
  for (const app of apps.values()) await app.close();
  standin.stop();
  rmSync(work, { recursive: true, force: true });
}
