// The Node that tools/node-env.sh pins, and the versions it accepts from
// the system, against the "engines" ranges of every package the page
// installs: a package that raises the requirement fails here, not on a
// fresh machine.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const tools = dirname(dirname(fileURLToPath(import.meta.url)));
const page = join(tools, "../page");
const semver = createRequire(join(page, "package.json"))("semver");

const lock = JSON.parse(readFileSync(join(page, "package-lock.json"), "utf8"));
const ranges = Object.entries(lock.packages)
  .filter(([, entry]) => typeof entry.engines?.node === "string")
  .map(([name, entry]) => ({ name, range: entry.engines.node }));

const nodeEnv = (script) =>
  execFileSync("bash", ["-c", `source "$1/node-env.sh"; ${script}`, "_", tools], { encoding: "utf8" }).trim();
const accepts = (version) => nodeEnv(`qv_node_accepts ${version} && echo yes || echo no`) === "yes";
const refusing = (version) =>
  ranges.filter(({ range }) => !semver.satisfies(version, range)).map(({ name, range }) => `${name} (${range})`);

test("the pinned Node satisfies every package", () => {
  assert.ok(ranges.length > 0);
  assert.deepEqual(refusing(nodeEnv("echo $qv_node_version")), []);
});

test("a system Node is accepted exactly when every package accepts it", () => {
  for (const version of ["18.20.4", "20.19.0", "20.20.2", "22.12.0", "22.13.0", "22.24.0", "23.11.0",
    "24.0.0", "24.24.0", "25.2.0", "26.0.0"]) {
    assert.equal(accepts(`v${version}`), refusing(version).length === 0, `Node ${version}: ${refusing(version)}`);
  }
});
