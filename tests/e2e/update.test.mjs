// The update flow on the real app: a loopback HTTPS feed, trusted through a
// test certificate authority, offers version 1.0.1 as a Debian package
// signed with a test minisign key. The app runs from a copy in a scratch
// install folder, so the update replaces that copy and never the build.

import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { appBinary, launchApp, makeProfile } from "./lib/app.mjs";
import { sleep } from "./lib/webdriver.mjs";
import { SIGNED_IN, SIGNED_OUT, startStandin } from "./lib/standin.mjs";

// The same program reporting 1.0.1, built beside the app by builds with test seams.
const nextBinary = join(dirname(appBinary), "quorvalent_next");
const PLATFORM = `linux-${{ x64: "x86_64", arm64: "aarch64" }[process.arch] ?? process.arch}`;

function run(program, args) {
  return execFileSync(program, args, { stdio: ["ignore", "pipe", "pipe"] });
}

function sha256(file) {
  return createHash("sha256").update(readFileSync(file)).digest("hex");
}

/** A test authority and a server certificate for 127.0.0.1 that it signed. */
function makeCertificates(dir) {
  const ca = { cert: join(dir, "ca.pem"), key: join(dir, "ca.key") };
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  run("openssl", ["req", "-x509", ...ec, "-keyout", ca.key, "-out", ca.cert, "-days", "2",
    "-subj", "/CN=Quorvalent Update Test CA",
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"]);
  const server = { cert: join(dir, "server.pem"), key: join(dir, "server.key") };
  const request = join(dir, "server.csr");
  const extensions = join(dir, "server.ext");
  run("openssl", ["req", ...ec, "-keyout", server.key, "-out", request, "-subj", "/CN=127.0.0.1"]);
  writeFileSync(extensions, "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n" +
    "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run("openssl", ["x509", "-req", "-in", request, "-CA", ca.cert, "-CAkey", ca.key, "-CAcreateserial",
    "-out", server.cert, "-days", "2", "-extfile", extensions]);
  return { caFile: ca.cert, cert: readFileSync(server.cert), key: readFileSync(server.key) };
}

/** A minisign key pair without a password; the public key as the updater setting holds it. */
function makeKeyPair(dir, name) {
  const pub = join(dir, `${name}.pub`);
  const secret = join(dir, `${name}.key`);
  run("minisign", ["-G", "-W", "-f", "-p", pub, "-s", secret]);
  return { secret, pubkey: readFileSync(pub).toString("base64") };
}

/** The package's ".minisig" file in base64, as the feed's "signature" holds it. */
function sign(key, file) {
  const signature = `${file}.minisig`;
  run("minisign", ["-S", "-s", key.secret, "-m", file, "-x", signature, "-t", "quorvalent update test"]);
  const text = readFileSync(signature).toString("base64");
  rmSync(signature);
  return text;
}

/** A Debian package that installs `program` where the real package puts the program. */
function makePackage(dir, program) {
  const root = join(dir, "package-root");
  mkdirSync(join(root, "DEBIAN"), { recursive: true });
  writeFileSync(join(root, "DEBIAN/control"), "Package: quorvalent\nVersion: 1.0.1\nArchitecture: all\n" +
    "Maintainer: Quorvalent\nDepends: ffmpeg\nDescription: Quorvalent update test package\n");
  const packaged = join(root, "usr/lib/quorvalent/quorvalent");
  mkdirSync(dirname(packaged), { recursive: true });
  copyFileSync(program, packaged);
  chmodSync(packaged, 0o755);
  const deb = join(dir, "quorvalent_1.0.1_all.deb");
  // Uncompressed: the program is large and the test only needs its bytes back.
  run("dpkg-deb", ["--root-owner-group", "-Znone", "--build", root, deb]);
  rmSync(root, { recursive: true });
  return deb;
}

/**
 * The update host: "/latest.json" and the package. With `holdAt` set, the
 * package stops after that many bytes until `releaseHold()`, so the test can
 * look at the progress in between.
 */
async function startFeed(tls, packageFile) {
  const bytes = readFileSync(packageFile);
  // `delivered` counts packages sent to their last byte.
  const feed = { release: null, holdAt: null, requests: [], delivered: 0 };
  let release = () => {};
  let held = new Promise((resolve) => (release = resolve));
  const server = createServer({ cert: tls.cert, key: tls.key }, async (req, res) => {
    feed.requests.push(req.url);
    if (req.url === "/latest.json" && feed.release) {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(feed.release));
    } else if (req.url === "/quorvalent_1.0.1_all.deb") {
      res.writeHead(200, { "Content-Type": "application/vnd.debian.binary-package", "Content-Length": bytes.length });
      res.on("finish", () => (feed.delivered += 1));
      if (feed.holdAt !== null) {
        res.write(bytes.subarray(0, feed.holdAt));
        await held;
        res.end(bytes.subarray(feed.holdAt));
      } else {
        res.end(bytes);
      }
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `https://127.0.0.1:${server.address().port}`;
  return {
    feed,
    size: bytes.length,
    endpoint: `${base}/latest.json`,
    packageUrl: `${base}/quorvalent_1.0.1_all.deb`,
    holdAt(count) {
      feed.holdAt = count;
      held = new Promise((resolve) => (release = resolve));
    },
    releaseHold: () => release(),
    close: () => {
      release();
      server.closeAllConnections();
      server.close();
    },
  };
}


let scratch;
let tls;
let trustedKey;
let otherKey;
let packageFile;
let host;
let standin;

before(async () => {
  assert.ok(existsSync(nextBinary), `no ${nextBinary}: the update test needs a build with QV_TEST_SEAMS`);
  scratch = mkdtempSync(join(tmpdir(), "qv-update-e2e-"));
  tls = makeCertificates(scratch);
  trustedKey = makeKeyPair(scratch, "trusted");
  otherKey = makeKeyPair(scratch, "other");
  packageFile = makePackage(scratch, nextBinary);
  host = await startFeed(tls, packageFile);
  standin = await startStandin();
});

after(() => {
  host?.close();
  standin?.child.kill("SIGTERM");
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

function offerRelease(signingKey) {
  host.feed.release = {
    version: "1.0.1",
    notes: "Faster exports\nFixes",
    pub_date: "2026-05-01T09:00:00Z",
    platforms: { [PLATFORM]: { url: host.packageUrl, signature: sign(signingKey, packageFile) } },
  };
}

/** A fresh install folder holding a copy of the 1.0.0 program. */
function installCopy() {
  const folder = mkdtempSync(join(scratch, "install-"));
  const program = join(folder, "quorvalent");
  copyFileSync(appBinary, program);
  chmodSync(program, 0o755);
  return program;
}

function launchCopy(program, profile = makeProfile()) {
  const tmp = join(profile.root, "tmp");
  mkdirSync(tmp, { recursive: true });
  return launchApp({
    profile,
    locale: "ja_JP.UTF-8",
    env: {
      // The driver's wrapper starts this program in place of the build's.
      QV_APP_BINARY_REAL: program,
      VELMAREN_API_URL: standin.url,
      QV_TEST_UPDATER_ENDPOINT: host.endpoint,
      QV_TEST_UPDATER_PUBKEY: trustedKey.pubkey,
      QV_TEST_UPDATER_CA_FILE: tls.caFile,
      // Where the updater puts its private download folder.
      TMPDIR: tmp,
    },
  });
}

/** Signs in unless the desktop keyring already holds a session; the update dialog shows only behind the gate. */
async function signIn(app) {
  const { session } = app;
  await session.waitFor(`${SIGNED_IN}, ${SIGNED_OUT}`, { timeout: 60000 });
  if ((await session.findAll(SIGNED_IN)).length > 0) return;
  const email = "update@example.com";
  const sent = await app.invoke("auth_send_code", { email });
  assert.equal(sent.ok, true, JSON.stringify(sent));
  const { code } = await (await fetch(`${standin.url}/__standin/codes?email=${encodeURIComponent(email)}`)).json();
  const verified = await app.invoke("auth_verify_code", { email, code });
  assert.equal(verified.ok, true, JSON.stringify(verified));
  await session.reload();
  await session.waitFor(SIGNED_IN, { timeout: 60000 });
}

/** The silent check 5 s after start finds the offer. */
async function waitForOffer(session) {
  await session.waitFor("[data-testid=update-install-button]", { timeout: 90000, visible: true });
  const dialog = await (await session.find("[data-testid=update-dialog]")).text();
  assert.match(dialog, /新しいバージョン 1\.0\.1 が利用可能です/);
  assert.match(dialog, /Faster exports\s+Fixes/);
}

/** Every file under `folder` with its permission bits. */
function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => {
      const path = join(entry.parentPath ?? entry.path, entry.name);
      return { path, mode: statSync(path).mode & 0o777 };
    });
}

/** What the updater has in its private download folders of this run. */
function downloadFiles(app) {
  return filesUnder(join(app.profile.root, "tmp")).filter((file) => /quorvalent-update-/.test(file.path));
}

/** The processes running `program` right now (after a restart in place, the same process id). */
function processesRunning(program) {
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const running = readlinkSync(`/proc/${name}/exe`);
      if (running === program || running === `${program} (deleted)`) pids.push(Number(name));
    } catch {}
  }
  return pids;
}

/** Closes the window as the user does; the driver's session alone would leave the program running. */
async function closeApp(app, program) {
  await app.requestClose();
  await app.exitCode();
  await app.close();
  stopProcessesRunning(program);
}

function stopProcessesRunning(program) {
  for (const pid of processesRunning(program)) process.kill(pid, "SIGTERM");
}

/**
 * Waits for one stage of the update. The limit is generous: a busy two-core
 * machine takes long to write and flush a large program. On a time-out the
 * app's own output shows whether it hung or was merely slow.
 */
async function waitFor(app, condition, what, timeout = 180000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await sleep(200);
  }
  throw new Error(`timed out after ${timeout / 1000} s waiting for ${what}; the app wrote:\n${app.output().slice(-8000)}`);
}

/** The file's inode: the install renames a new program over the old one. */
function inodeOf(file) {
  try {
    return statSync(file).ino;
  } catch {
    return null;
  }
}

// Each stage waits on its own sign; the whole test may take minutes on a slow machine.
test("a newer version is offered, downloaded with progress, verified, installed, and the app restarts as it", { timeout: 900000 }, async () => {
  const program = installCopy();
  const originalHash = sha256(program);
  const nextHash = sha256(nextBinary);
  offerRelease(trustedKey);
  host.holdAt(Math.ceil(host.size / 2));

  const app = await launchCopy(program);
  try {
    const { session } = app;
    await signIn(app);
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.0.0" });
    const [pid] = processesRunning(program);
    assert.ok(pid, "the app runs from the install folder");
    await waitForOffer(session);

    await (await session.find("[data-testid=update-install-button]")).click();
    // Half the package is in and the rest is held back by the feed.
    await session.waitUntil(`document.querySelector("[data-testid=update-progress-percent]")?.textContent === "50%"`, {
      timeout: 90000,
    });
    const fill = await session.execute(`return document.querySelector("[data-testid=update-progress-fill]").style.width;`);
    assert.equal(fill, "50%");

    // Before verification the download sits in a private folder, never executable, and the program is untouched.
    const partial = downloadFiles(app);
    assert.equal(partial.length, 1, JSON.stringify(partial));
    assert.equal(partial[0].mode & 0o111, 0);
    assert.deepEqual(readdirSync(dirname(program)), ["quorvalent"]);
    assert.equal(sha256(program), originalHash);

    const originalInode = inodeOf(program);
    const deliveredBefore = host.feed.delivered;
    host.releaseHold();
    await waitFor(app, () => host.feed.delivered > deliveredBefore, "the rest of the package to be downloaded");
    // Verified and written: a new file takes the program's name.
    await waitFor(app, () => inodeOf(program) !== originalInode, "the verified program to be installed");
    // The restart runs the same path again in the same process, now the new program. The
    // driver's session does not survive that, so the process itself is asked what it runs.
    await waitFor(app, () => (app.output().match(/Auth API URL: /g) ?? []).length >= 2, "the program to start again");
    assert.equal(sha256(`/proc/${pid}/exe`), nextHash);
    assert.equal(readlinkSync(`/proc/${pid}/exe`), program);
    assert.equal(sha256(program), nextHash);
    assert.deepEqual(readdirSync(dirname(program)), ["quorvalent"]);
    assert.deepEqual(downloadFiles(app), []);
  } finally {
    await app.close();
    // The driver's session ends with the process it started; a restarted program may outlive it.
    stopProcessesRunning(program);
  }

  const again = await launchCopy(program, app.profile);
  try {
    assert.deepEqual(await again.invoke("plugin:app|version"), { ok: true, value: "1.0.1" });
  } finally {
    await closeApp(again, program);
  }
});

test("a package signed with another key is downloaded but never installed", { timeout: 600000 }, async () => {
  const program = installCopy();
  const originalHash = sha256(program);
  offerRelease(otherKey);
  host.holdAt(null);
  const requestsBefore = host.feed.requests.length;

  const app = await launchCopy(program);
  try {
    const { session } = app;
    await signIn(app);
    await waitForOffer(session);
    await (await session.find("[data-testid=update-install-button]")).click();

    const message = await session.waitFor("[data-testid=update-error-message]", { timeout: 180000, visible: true });
    assert.match(await message.text(), /^更新ファイルの検証に失敗しました。/);
    assert.ok(host.feed.requests.slice(requestsBefore).includes("/quorvalent_1.0.1_all.deb"));

    assert.equal(sha256(program), originalHash);
    assert.deepEqual(readdirSync(dirname(program)), ["quorvalent"]);
    assert.deepEqual(downloadFiles(app), []);
    // No restart: the same program still answers.
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.0.0" });

    await (await session.find("[data-testid=update-error-close-button]")).click();
    await session.waitUntil(`!document.querySelector("[data-testid=update-dialog]")`);
  } finally {
    await closeApp(app, program);
  }
});

test("the stand-in's plain-HTTP release description offers no update", async () => {
  const app = await launchApp({
    env: { VELMAREN_API_URL: standin.url, QV_TEST_UPDATER_ENDPOINT: `${standin.url}/latest.json` },
  });
  try {
    assert.deepEqual(await app.invoke("plugin:updater|check", {}), { ok: true, value: null });
    const response = await fetch(`${standin.url}/__standin/counts`, { headers: { connection: "close" } });
    assert.ok((await response.json()).counts["/latest.json"] >= 1);
  } finally {
    await app.close();
  }
});
