// Start-up as the process sees it: the .env file, the web API address line
// and the fatal failures with exit code 101. The binary runs directly here,
// without the driver, on the suite's virtual display.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { appBinary, makeProfile } from "./lib/app.mjs";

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

test("start-up failures end with exit code 101 and their message", async (t) => {
  await t.test("a file where the data folder should be", async () => {
    const profile = makeProfile();
    writeFileSync(profile.dataDir, "not a folder");
    const result = await start(profile, { waitForExit: true });
    assert.equal(result.code, 101);
    assert.match(result.stderr, /app_data_dirの作成に失敗: .+ \(os error \d+\)\n/);
    assert.equal(result.line, undefined);
  });
  await t.test("auth.db is a folder", async () => {
    const profile = makeProfile();
    mkdirSync(join(profile.dataDir, "auth.db"), { recursive: true });
    const result = await start(profile, { waitForExit: true, env: { VELMAREN_API_URL: "http://127.0.0.1:9" } });
    assert.equal(result.code, 101);
    assert.ok(result.line, "the address line comes before the failure");
    assert.match(result.stderr, /認証マネージャーの初期化に失敗: データベースエラー: /);
  });
});
