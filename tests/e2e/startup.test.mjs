// Start-up as the process sees it: the .env file and the web API address
// line, with the binary run directly, without the driver, on the suite's
// virtual display; a second start on a data folder, which hands over to the
// window there; and a start that cannot go on, which says why in the
// window and ends with exit code 101 once that is closed.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { appBinary, launchApp, makeProfile } from "./lib/app.mjs";
import { treeMemory } from "./lib/processTree.mjs";
import { sleep } from "./lib/webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const ADDRESS_LINE = "[Quorvalent] Auth API URL: ";

/** Runs the app until it prints the address line or exits; returns what it saw. */
function start(profile, { env = {}, cwd = profile.root, waitForExit = false } = {}) {
  return new Promise((resolve) => {
    const childEnv = { ...process.env, HOME: profile.home, XDG_DATA_HOME: profile.dataHome, ...env };
    for (const [key, value] of Object.entries(childEnv)) if (value === undefined) delete childEnv[key];
    const child = spawn(appBinary, [], { cwd, env: childEnv, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    let settled = false;
    const finish = (code) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve({ code, stderr, line: stderr.split("\n").find((l) => l.startsWith(ADDRESS_LINE)) });
    };
    child.stderr.on("data", (d) => {
      stderr += d;
      if (!waitForExit && stderr.includes(ADDRESS_LINE) && stderr.slice(stderr.indexOf(ADDRESS_LINE)).includes("\n")) {
        child.kill("SIGTERM");
      }
    });
    child.on("exit", (code) => finish(code));
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
  });
}

test("the web API address: environment, .env file and the built-in default", async (t) => {
  const cases = [
    { name: "unset: the built-in address", env: { VELMAREN_API_URL: undefined }, expect: /^https:\/\/\S+$/ },
    { name: "empty stays empty", env: { VELMAREN_API_URL: "" }, expect: /^$/ },
    { name: "blanks and a trailing slash unchanged", env: { VELMAREN_API_URL: "  http://127.0.0.1:9/ " }, expect: /^  http:\/\/127\.0\.0\.1:9\/ $/ },
    {
      name: "a .env file in a parent folder",
      env: { VELMAREN_API_URL: undefined },
      dotenv: "VELMAREN_API_URL=http://from-dotenv.invalid\nVELMAREN_API_URL=http://second.invalid\n",
      expect: /^http:\/\/from-dotenv\.invalid$/,
    },
    {
      name: "the environment wins over .env",
      env: { VELMAREN_API_URL: "http://from-env.invalid" },
      dotenv: "VELMAREN_API_URL=http://from-dotenv.invalid\n",
      expect: /^http:\/\/from-env\.invalid$/,
    },
    {
      name: "a byte-order mark before the first variable",
      env: { VELMAREN_API_URL: undefined },
      dotenv: "\uFEFFVELMAREN_API_URL=http://bom.invalid\n",
      expect: /^http:\/\/bom\.invalid$/,
    },
    {
      name: "lines after a bad line are not read",
      env: { VELMAREN_API_URL: undefined },
      dotenv: "this is not a definition\nVELMAREN_API_URL=http://after.invalid\n",
      expect: /^https:\/\/\S+$/,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const profile = makeProfile();
      const cwd = join(profile.root, "work", "deeper");
      mkdirSync(cwd, { recursive: true });
      mkdirSync(join(cwd, ".env"));  // a folder named .env is passed over
      if (c.dotenv) writeFileSync(join(profile.root, "work", ".env"), c.dotenv);
      const result = await start(profile, { env: c.env, cwd });
      assert.ok(result.line, `no address line in: ${result.stderr}`);
      assert.match(result.line.slice(ADDRESS_LINE.length), c.expect);
    });
  }
});

/** Waits until `done` holds, for at most a minute. */
async function waitFor(done, what) {
  const deadline = Date.now() + 60_000;
  while (!(await done())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** The process id of the window holding the display's keyboard focus ("owner"), or 0; "away" gives it to no window. */
function inputFocus(what) {
  return Number(execFileSync("python3", [join(here, "lib/input_focus.py"), what], { encoding: "utf8" }).trim());
}

test("a second start on a data folder brings its window forward and leaves its work alone; other starts go on", async (t) => {
  const profile = makeProfile();
  // One the page offers back, so it stays in place while the first window runs.
  const autosave = '{"project_data":{"meta":{"title":"unsaved"},"chapters":[]},"app_state":{}}';
  const autosaveFile = join(profile.dataDir, "temp_edit.json");
  mkdirSync(profile.dataDir, { recursive: true });
  writeFileSync(autosaveFile, autosave);
  const app = await launchApp({ profile, locale: "en_US.UTF-8" });
  try {
    await app.session.waitFor("#root > *", { timeout: 30000 });

    await t.test("the same data folder: handed over", async () => {
      inputFocus("away");
      assert.notEqual(inputFocus("owner"), app.pid());
      const second = await start(profile, { waitForExit: true });
      assert.equal(second.code, 0, second.stderr);
      assert.match(second.stderr, /this data folder has a window already/);
      assert.equal(second.line, undefined, "the second start never reaches the set-up");
      await waitFor(() => app.output().includes("a later start of this data folder: the window comes to the front"), "the first run to hear of it");
      await waitFor(() => inputFocus("owner") === app.pid(), "the first window to take the focus");
      assert.equal(readFileSync(autosaveFile, "utf8"), autosave);
      assert.equal((await app.invoke("plugin:app|shell_version")).ok, true, "the first window still answers");
    });

    await t.test("the same data folder without a session bus: the lock tells, and the start ends", async () => {
      const second = await start(profile, { env: { DBUS_SESSION_BUS_ADDRESS: undefined, XDG_RUNTIME_DIR: undefined }, waitForExit: true });
      assert.equal(second.code, 0, second.stderr);
      assert.match(second.stderr, /this data folder has a window already: this start ends/);
      assert.equal(readFileSync(autosaveFile, "utf8"), autosave);
    });

    await t.test("another data folder: a window of its own", async () => {
      const other = await start(makeProfile());
      assert.ok(other.line, `no address line in: ${other.stderr}`);
    });

    await t.test("a lock another program holds alone: the start goes on", async () => {
      const locked = makeProfile();
      const lockFile = join(locked.dataDir, "instance.lock");
      mkdirSync(locked.dataDir, { recursive: true });
      const holder = spawn("flock", ["--exclusive", lockFile, "sleep", "60"], { stdio: "ignore" });
      try {
        await waitFor(() => existsSync(lockFile), "the lock to be taken");
        await sleep(200);
        const result = await start(locked);
        assert.ok(result.line, `no address line in: ${result.stderr}`);
      } finally {
        holder.kill("SIGKILL");
      }
    });
  } finally {
    await app.close();
  }
});

/** Closes the app's window as the user's close button does; the app must end by itself. */
function closeWindow(pid) {
  return execFileSync("python3", [join(here, "lib/close_window.py"), String(pid)], { encoding: "utf8" }).trim();
}

test("a start that cannot go on says why in the window, keeps the autosave and closes with code 101", async (t) => {
  const autosave = '{"version":1,"manual":{"title":"unsaved"}}';
  const cases = [
    {
      name: "a file where the data folder should be",
      locale: "ja_JP.UTF-8",
      arrange: (profile) => writeFileSync(profile.dataDir, "not a folder"),
      reason: /^app_data_dirの作成に失敗: .+ \(os error \d+\)$/,
      says: ["Quorvalent を開始できませんでした", "書き込みができること"],
    },
    {
      name: "auth.db that cannot be opened",
      locale: "en_US.UTF-8",
      arrange: (profile) => {
        mkdirSync(join(profile.dataDir, "auth.db"), { recursive: true });
        writeFileSync(join(profile.dataDir, "temp_edit.json"), autosave);
      },
      reason: /^The account store could not be set up: database error: unable to open database file$/,
      says: ["Quorvalent could not start", "can be written to", "Your saved projects and autosaved work are not lost"],
      keepsAutosave: true,
    },
    {
      name: "English chosen in the settings on a Japanese system",
      locale: "ja_JP.UTF-8",
      arrange: (profile) => {
        mkdirSync(join(profile.dataDir, "auth.db"), { recursive: true });
        writeFileSync(join(profile.dataDir, "settings.json"), JSON.stringify({ app_settings: { preferences: { uiLanguage: "en" } } }));
      },
      reason: /^The account store could not be set up: database error: unable to open database file$/,
      says: ["Quorvalent could not start", "can be written to"],
    },
    {
      // Root writes into any folder, so only another user meets a read-only one.
      name: "a data folder that cannot be written",
      skip: process.getuid?.() === 0 && "run as root, which writes into a read-only folder",
      locale: "ja_JP.UTF-8",
      arrange: (profile) => {
        mkdirSync(profile.dataDir, { recursive: true });
        writeFileSync(join(profile.dataDir, "temp_edit.json"), autosave);
        chmodSync(profile.dataDir, 0o555);
      },
      reason: /データベースエラー: unable to open database file$/,
      says: ["アプリのデータフォルダー"],
      keepsAutosave: true,
    },
  ];
  for (const c of cases) {
    await t.test(c.name, { skip: c.skip }, async () => {
      const profile = makeProfile();
      c.arrange(profile);
      const app = await launchApp({ profile, locale: c.locale });
      try {
        const page = await app.session.waitFor('[data-testid="start-failure"]', { timeout: 30000 });
        const shown = await page.text();
        for (const words of c.says) assert.ok(shown.includes(words), `${words} in: ${shown}`);
        assert.match(await (await app.session.find('[data-testid="start-failure-reason"]')).text(), c.reason);
        assert.match(app.output(), /Quorvalent failed to start: the set-up hook failed: /);
        assert.equal(await app.exitCode({ timeout: 1000 }), null, "the window stays until it is closed");
        assert.notEqual(closeWindow(app.pid()), "0");
        assert.equal(await app.exitCode(), 101);
        if (c.keepsAutosave) assert.equal(readFileSync(join(profile.dataDir, "temp_edit.json"), "utf8"), autosave);
      } finally {
        if (existsSync(profile.dataDir)) chmodSync(profile.dataDir, 0o755);
        await app.close().catch(() => {});
      }
    });
  }
});


test("a page that keeps crashing gives way to the host's own page, the autosave kept, and the window closes at once", async () => {
  const profile = makeProfile();
  // One the page offers back, so each start leaves it in place.
  const autosave = '{"project_data":{"meta":{"title":"unsaved"},"chapters":[]},"app_state":{}}';
  mkdirSync(profile.dataDir, { recursive: true });
  writeFileSync(join(profile.dataDir, "temp_edit.json"), autosave);
  const app = await launchApp({ profile, locale: "en_US.UTF-8" });
  try {
    const count = (words) => app.output().split(words).length - 1;
    const webProcesses = () => treeMemory(app.pid()).filter(({ name }) => name.startsWith("WebKitWebProces")).map(({ pid }) => pid);
    // Three crashes are loaded again; the fourth within the minute is one too many.
    // The page says at each start that the update feed (none here) cannot be reached.
    for (let crash = 1; crash <= 4; crash++) {
      await waitFor(() => count("CONSOLE WARN [updater]") >= crash, `the page's start ${crash}`);
      const crashed = webProcesses();
      for (const pid of crashed) process.kill(Number(pid), "SIGKILL");
      await waitFor(() => count("the web process crashed") >= crash, `crash ${crash} heard`);
      await waitFor(() => webProcesses().some((pid) => !crashed.includes(pid)), `a new web process after crash ${crash}`);
    }
    assert.equal(count("the page crashed too often to be loaded again"), 1);
    assert.equal(readFileSync(join(profile.dataDir, "temp_edit.json"), "utf8"), autosave);
    await sleep(1000);
    assert.notEqual(closeWindow(app.pid()), "0");
    // No page guard is asked: the window goes at once, not after the guard's wait.
    assert.equal(await app.exitCode({ timeout: 2000 }), 0);
  } finally {
    await app.close().catch(() => {});
  }
});
