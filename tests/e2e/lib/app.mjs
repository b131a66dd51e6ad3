// Starts the real desktop binary under WebKitWebDriver and hands the test a
// session on its window "main". Each launch gets its own home and data
// folders, so runs never see each other's settings or accounts.

import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, mkdirSync, readFileSync, existsSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createSession, sleep } from "./webdriver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const appBinary = resolve(process.env.QV_APP_BINARY ?? join(repoRoot, "build/quorvalent"));
const wrapper = join(here, "run-app.sh");

/** The builds a benchmark measures, in the order it runs them: QV_APP_BINARY_BEFORE's ("before") if set, then this one ("after"). */
export function benchBuilds() {
  const builds = [{ name: "after", binary: appBinary }];
  if (process.env.QV_APP_BINARY_BEFORE) builds.unshift({ name: "before", binary: resolve(process.env.QV_APP_BINARY_BEFORE) });
  return builds;
}

/**
 * Launches each build of `benchBuilds` in turn with the same options and
 * measures it; the figures of each, by build name, in that order.
 */
export async function measureBuilds(options, measure) {
  const results = [];
  for (const build of benchBuilds()) {
    const app = await launchApp({ ...options, binary: build.binary });
    try {
      results.push({ build: build.name, figures: await measure(app, build.name) });
    } finally {
      await app.close();
    }
  }
  return results;
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/** Whether a process of this id is running. */
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Profiles outlive single launches (a restart reuses one), so they are
// removed when the test file's process ends.
const profileRoots = [];
process.once("exit", () => {
  for (const root of profileRoots) rmSync(root, { recursive: true, force: true });
});

/**
 * The folder of a data folder's media sessions in the user's state folder:
 * each data folder has its own, named by the key of its canonical path
 * (the data folder's parent must exist).
 */
export function mediaRootOf(stateHome, dataDir) {
  const canonical = join(realpathSync(dirname(dataDir)), "com.quorvalent.app");
  const key = createHash("sha256").update(canonical).digest("hex").slice(0, 16);
  return join(stateHome, "quorvalent/media", `folder_${key}`, "Quorvalent");
}

/**
 * A fresh user: home, data and config folders of its own; removed when the
 * test process ends. `sameUserAs` gives that user a second data folder
 * (another XDG_DATA_HOME), with the same home and state folder.
 */
export function makeProfile({ sameUserAs = null } = {}) {
  const root = mkdtempSync(join(tmpdir(), "qv-e2e-"));
  profileRoots.push(root);
  const home = sameUserAs?.home ?? join(root, "home");
  const stateHome = sameUserAs?.stateHome ?? join(root, "home/.local/state");
  const dataHome = sameUserAs ? join(root, "data") : join(root, "home/.local/share");
  const dataDir = join(dataHome, "com.quorvalent.app");
  mkdirSync(dataHome, { recursive: true });
  const profile = {
    root,
    home,
    dataHome,
    dataDir,
    stateHome,
    // Where the host keeps this data folder's media sessions: a per-user folder that a restart leaves in place.
    mediaRoot: mediaRootOf(stateHome, dataDir),
    dialogScript: join(root, "dialog-answers.json"),
    openerLog: join(root, "opened-urls.txt"),
    exitFile: join(root, "exit-code"),
    pidFile: join(root, "app-pid"),
    tmp: join(root, "tmp"),
  };
  mkdirSync(profile.tmp);
  return profile;
}

/** Queues answers for the next file dialogs (a path, or null to cancel). */
export function scriptDialogs(profile, answers) {
  writeFileSync(profile.dialogScript, JSON.stringify(answers));
}

/**
 * Waits until every queued dialog answer has been taken, then until the page
 * has had the last of them: a host call made after it is answered after it,
 * and the frame after that shows what the page made of it.
 */
export async function dialogsAnswered(app, profile) {
  const deadline = Date.now() + 60000;
  while (JSON.parse(readFileSync(profile.dialogScript, "utf8")).length > 0) {
    if (Date.now() > deadline) throw new Error(`the scripted dialog answers were never taken:\n${app.output()}`);
    await sleep(100);
  }
  await app.invoke("plugin:app|shell_version");
  await app.session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
}

async function waitForDriver(base, driver, log) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended: ${log()}`);
    try {
      const response = await fetch(`${base}/status`);
      if (response.ok) return;
    } catch {}
    await sleep(100);
  }
  throw new Error(`WebKitWebDriver did not start: ${log()}`);
}

/**
 * Launches the app. Options: profile (reuse one to restart the same user),
 * env (extra variables), locale (LANG value), binary (another build to run,
 * for benchmarks that set two side by side).
 */
export async function launchApp({ profile = makeProfile(), env = {}, locale = "C.UTF-8", binary = appBinary } = {}) {
  if (!existsSync(binary)) throw new Error(`no app binary at ${binary}; build first`);
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  let output = "";
  const childEnv = {
    ...process.env,
    HOME: profile.home,
    XDG_DATA_HOME: profile.dataHome,
    XDG_CONFIG_HOME: join(profile.root, "config"),
    XDG_CACHE_HOME: join(profile.root, "cache"),
    XDG_STATE_HOME: profile.stateHome,
    // What the app keeps in the temporary folder goes with the profile.
    TMPDIR: profile.tmp,
    LANG: locale,
    LC_ALL: "",
    LC_MESSAGES: "",
    LANGUAGE: "",
    QV_APP_BINARY_REAL: binary,
    QV_EXIT_FILE: profile.exitFile,
    QV_PID_FILE: profile.pidFile,
    QV_TEST_DIALOG_SCRIPT: profile.dialogScript,
    QV_TEST_OPENER_LOG: profile.openerLog,
    // Keep the app away from the makers' production web API and update host.
    VELMAREN_API_URL: "http://127.0.0.1:9",
    QV_TEST_UPDATER_ENDPOINT: "http://127.0.0.1:9/latest.json",
    ...env,
  };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: childEnv,
    stdio: ["ignore", "pipe", "pipe"],
  });
  driver.stdout.on("data", (d) => (output += d));
  driver.stderr.on("data", (d) => (output += d));
  await waitForDriver(base, driver, () => output);

  const session = await createSession(base, {
    "webkitgtk:browserOptions": { binary: wrapper, args: ["--automation"] },
  });
  const app = {
    profile,
    session,
    output: () => output,
    /** The exit code the app process ended with, once it has ended. */
    async exitCode({ timeout = 10000 } = {}) {
      const deadline = Date.now() + timeout;
      while (Date.now() < deadline) {
        if (existsSync(profile.exitFile)) {
          const text = readFileSync(profile.exitFile, "utf8").trim();
          if (text) return Number(text);
        }
        await sleep(100);
      }
      return null;
    },
    /** Calls a host command through the page's bridge. */
    invoke(cmd, args = {}) {
      return session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__qvHost.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value: value instanceof Uint8Array ? Array.from(value) : value }),
           (error) => done({ ok: false, error }));`,
        cmd,
        args,
      );
    },
    /** Asks the window to close, as the user's close button does. */
    async requestClose() {
      // The window may be gone before the driver hears back.
      await session
        .execute(`setTimeout(() => window.__qvHost.invoke("plugin:window|close"), 50); return true;`)
        .catch(() => {});
    },
    /** The app's process id, while it runs. */
    pid() {
      try {
        return Number(readFileSync(profile.pidFile, "utf8").trim()) || null;
      } catch {
        return null;
      }
    },
    async close() {
      await session.delete();
      // The driver does not end the app when the session goes; end it here
      // so no window outlives its test (and the test runner can exit).
      const pid = app.pid();
      if (pid && alive(pid)) {
        process.kill(pid, "SIGTERM");
        const deadline = Date.now() + 3000;
        while (alive(pid) && Date.now() < deadline) await sleep(50);
        if (alive(pid)) process.kill(pid, "SIGKILL");
      }
      driver.kill("SIGTERM");
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once("exit", r)));
    },
  };
  return app;
}
