// The local stand-in of the makers' web API, for tests that sign in.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { repoRoot } from "./app.mjs";

// The stand-ins' own state folders, removed when the test file's process ends.
const stateFolders = [];
process.once("exit", () => {
  for (const folder of stateFolders) rmSync(folder, { recursive: true, force: true });
});

/** A state file for the stand-in in a fresh folder of the test's own, never the user's. */
export function freshStateFile() {
  const folder = mkdtempSync(join(tmpdir(), "qv-standin-"));
  stateFolders.push(folder);
  return join(folder, "state.json");
}

/**
 * Starts the stand-in on a free loopback port; resolves with { url, stateFile, stop }.
 * A second stand-in on the same `stateFile` knows the first one's sign-ins.
 */
export function startStandin({ stateFile = freshStateFile() } = {}) {
  const child = spawn(process.execPath, [join(repoRoot, "tools/standin/server.mjs"), "--port", "0", "--state", stateFile], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve, reject) => {
    let output = "";
    child.stdout.on("data", (data) => {
      output += data;
      const match = output.match(/standin listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (match) resolve({ url: match[1], stateFile, child, stop: () => child.kill("SIGTERM") });
    });
    child.stderr.on("data", (data) => (output += data));
    child.once("exit", (code) => reject(new Error(`standin ended with ${code}: ${output}`)));
  });
}

/** The last sign-in code the stand-in issued for an address. */
export async function issuedCode(standin, email) {
  const response = await fetch(`${standin.url}/__standin/codes?email=${encodeURIComponent(email)}`);
  if (response.status !== 200) throw new Error(`no code issued for ${email}`);
  return (await response.json()).code;
}

export const SIGNED_IN = "[data-testid=header-account-menu]";
export const SIGNED_OUT = "#login-email";

/** Signs in through the sign-in screen with the code the stand-in sent. */
export async function signIn(session, standin, email) {
  await session.waitFor(`${SIGNED_IN}, ${SIGNED_OUT}`, { timeout: 20000 });
  if ((await session.findAll(SIGNED_IN)).length > 0) return;
  await (await session.waitFor(SIGNED_OUT, { visible: true })).type(email);
  await (await session.find("form button[type=submit]")).click();
  const field = await session.waitFor("#login-code", { visible: true });
  await field.type(await issuedCode(standin, email));
  await (await session.find("form button[type=submit]")).click();
  await session.waitFor(SIGNED_IN, { visible: true, timeout: 20000 });
}
