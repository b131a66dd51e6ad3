// Builds a stand-alone bundle from the page's sources (an entry under
// page/src/test/) with the page's own Vite set-up, and loads it into the
// running app window, so a test can drive page modules in the real web view
// on data it makes itself; or loads page modules into the test's own process.
// Needs the page's node_modules (npm ci in page/).

import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before } from "node:test";
import { pathToFileURL } from "node:url";
import { launchApp, repoRoot } from "./app.mjs";

const pageRoot = join(repoRoot, "page");
const built = new Map();

/** The page's own Vite. */
const pageVite = () => import(pathToFileURL(createRequire(join(pageRoot, "package.json")).resolve("vite")).href);

/**
 * Loads page modules (paths under the page folder, test fixtures among them)
 * into this Node process through the page's Vite set-up, for a test that
 * builds its data from the same fixtures as the page's own tests.
 */
export async function loadPageModules(...paths) {
  const { createServer } = await pageVite();
  const server = await createServer({
    root: pageRoot,
    configFile: join(pageRoot, "vite.config.ts"),
    server: { middlewareMode: true, hmr: false, ws: false },
    appType: "custom",
    logLevel: "error",
  });
  try {
    const modules = [];
    for (const path of paths) modules.push(await server.ssrLoadModule(path));
    return modules;
  } finally {
    await server.close();
  }
}

/** The bundle's script and style sheet texts; built once per test process. */
export async function buildHarness(entry) {
  if (built.has(entry)) return built.get(entry);
  const { build } = await pageVite();
  const output = await build({
    root: pageRoot,
    configFile: join(pageRoot, "vite.config.ts"),
    logLevel: "warn",
    // Library builds leave this to the bundler's user; React reads it.
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      write: false,
      minify: true,
      emptyOutDir: false,
      lib: { entry: join(pageRoot, entry), formats: ["iife"], name: "qvHarness", fileName: () => "harness.js" },
    },
  });
  const files = (Array.isArray(output) ? output : [output]).flatMap((result) => result.output);
  const script = files.find((file) => file.type === "chunk")?.code;
  const css = files
    .filter((file) => file.type === "asset" && file.fileName.endsWith(".css"))
    .map((file) => (typeof file.source === "string" ? file.source : Buffer.from(file.source).toString("utf8")))
    .join("\n");
  if (!script) throw new Error(`no script built from ${entry}`);
  const harness = { script, css };
  built.set(entry, harness);
  return harness;
}

/** Loads the bundle into the app window once the page has started. */
export async function loadHarness(session, entry) {
  const { script, css } = await buildHarness(entry);
  await session.waitFor("#root > *", { timeout: 30000 });
  // The page's policy admits inline styles but no inline scripts; the
  // driver's own script runs whatever the policy says.
  await session.execute(
    `const style = document.createElement("style");
     style.textContent = arguments[0];
     document.head.appendChild(style);
     return true;`,
    css,
  );
  await session.execute(`${script}\nreturn true;`);
}

/**
 * A runner of async page code with the harness's exports as `h` and the
 * given values as `args`; resolves with what the code returns.
 */
export function harnessRunner(session, globalName) {
  return async (body, ...args) => {
    const result = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const h = window[${JSON.stringify(globalName)}];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
         (value) => done({ value }), (error) => done({ error: String((error && error.stack) || error) }));`,
      ...args,
    );
    if (result.error) throw new Error(result.error);
    return result.value;
  };
}

/**
 * Launches the app for the tests of one file and loads the bundle into it;
 * the returned record gets `app` and the runner `page` once the app is up.
 */
export function appWithHarness(entry, globalName) {
  const context = { app: null, page: null };
  before(async () => {
    context.app = await launchApp();
    await loadHarness(context.app.session, entry);
    context.page = harnessRunner(context.app.session, globalName);
  });
  after(() => context.app?.close());
  return context;
}
