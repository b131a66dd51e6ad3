// The page-to-host bridge on the real app: argument rules through the real
// transport, replies out of order, the permission list and its scopes, the
// served page and the asset scheme. (The close guard is the page's: its
// tests make the editor dirty and close the window.)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { closeSync, constants, existsSync, mkdirSync, openSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";

let app;
let profile;
let video;

before(async () => {
  profile = makeProfile();
  video = join(profile.root, "clip.mp4");
  execFileSync("ffmpeg", ["-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2",
    "-pix_fmt", "yuv420p", "-y", video]);
  app = await launchApp({ profile });
  await app.session.waitFor("#root > *");
});

after(async () => {
  await app?.close();
});

test("argument rules hold through the real transport", async () => {
  const invalid = (key, command, detail) => `invalid args \`${key}\` for command \`${command}\`: ${detail}`;
  const cases = [
    ["select_stable_frames", { videoPath: video, timestamps: [], rangeSec: 0.5, numCandidates: 5 }, { ok: true, value: [] }],
    ["select_stable_frames", { videoPath: "/no.mp4", timestamps: [], rangeSec: 1, numCandidates: 5.5 },
      { ok: false, error: invalid("numCandidates", "select_stable_frames", "invalid type: floating point `5.5`, expected u32") }],
    ["select_stable_frames", { videoPath: "/no.mp4", timestamps: [], rangeSec: 1, numCandidates: -1 },
      { ok: false, error: invalid("numCandidates", "select_stable_frames", "invalid value: integer `-1`, expected u32") }],
    ["select_stable_frames", { videoPath: "/no.mp4", timestamps: [], rangeSec: 1, numCandidates: 4294967296 },
      { ok: false, error: invalid("numCandidates", "select_stable_frames", "invalid value: integer `4294967296`, expected u32") }],
    ["start_analysis_session", { minutes: 2.5 },
      { ok: false, error: invalid("minutes", "start_analysis_session", "invalid type: floating point `2.5`, expected i64") }],
    ["export_project", {}, { ok: false, error: invalid("projectId", "export_project", "command export_project missing required key projectId") }],
    ["export_project", { projectid: "x" }, { ok: false, error: invalid("projectId", "export_project", "command export_project missing required key projectId") }],
    ["copy_image_to_session", {}, { ok: false, error: invalid("sourcePath", "copy_image_to_session", "command copy_image_to_session missing required key sourcePath") }],
    ["probe_video", { path: null }, { ok: false, error: invalid("path", "probe_video", "invalid type: null, expected a string") }],
    ["probe_video", { path: Number.NaN }, { ok: false, error: invalid("path", "probe_video", "invalid type: null, expected a string") }],
    ["load_autosave", { unused: 1 }, { ok: true, value: null }],
    ["delete_project", { projectId: "abc-123" }, { ok: true, value: null }],
    ["load_project_index", {}, { ok: true, value: '{"projects":[]}' }],
    ["probe_video ", {}, { ok: false, error: "Command probe_video  not found" }],
    ["", {}, { ok: false, error: "Command  not found" }],
  ];
  for (const [command, args, expected] of cases) {
    assert.deepEqual(await app.invoke(command, args), expected, `${command} ${JSON.stringify(args)}`);
  }
});

test("a path or an id with a NUL inside, an empty id and an overlong list are refused through the real transport", async () => {
  const keep = join(profile.root, "keep.txt");
  writeFileSync(keep, "kept");
  const refusal = (key, command, text, expected) =>
    `invalid args \`${key}\` for command \`${command}\`: invalid value: string ${JSON.stringify(text)}, expected ${expected}`;
  const cases = [
    ["write_binary_file", { filePath: `${keep}\0.pdf`, data: [1, 2] }, "filePath", `${keep}\0.pdf`],
    ["read_file_binary", { filePath: `${keep}\0/x` }, "filePath", `${keep}\0/x`],
    ["copy_image_to_session", { sourcePath: `${video}\0.png`, sessionId: "s" }, "sourcePath", `${video}\0.png`],
    ["read_screenshot_base64", { sessionId: "s\0", imageId: "img" }, "sessionId", "s\0"],
  ];
  for (const [command, args, key, text] of cases) {
    const expected = key.endsWith("Path") ? "a path without control characters" : "an id without control characters";
    assert.deepEqual(await app.invoke(command, args), { ok: false, error: refusal(key, command, text, expected) }, command);
  }
  assert.deepEqual(await app.invoke("save_project", { projectId: "", projectJson: "{}", metaJson: "{}", imageEntries: [] }),
    { ok: false, error: refusal("projectId", "save_project", "", "a non-empty id") });
  const times = Array.from({ length: 501 }, (_, i) => i);
  assert.deepEqual(await app.invoke("select_stable_frames", { videoPath: video, timestamps: times, rangeSec: 0.5, numCandidates: 5 }),
    { ok: false, error: "invalid args `timestamps` for command `select_stable_frames`: invalid length 501, expected at most 500 elements" });
  assert.equal(readFileSync(keep, "utf8"), "kept");
  assert.equal(existsSync(join(profile.dataDir, "projects", ".qvproj")), false);
});

test("byte buffers cross as binary both ways", async () => {
  const file = join(profile.root, "bytes.bin");
  const written = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const data = new Uint8Array(256 * 1024).map((_, i) => i % 251);
    window.__qvHost.invoke("write_binary_file", { filePath: arguments[0], data })
      .then(() => window.__qvHost.invoke("read_file_binary", { filePath: arguments[0] }))
      .then((back) => done({ isBytes: back instanceof Uint8Array, length: back.length,
                             same: back.every((b, i) => b === i % 251) }), (e) => done({ error: e }));`, file);
  assert.deepEqual(written, { isBytes: true, length: 256 * 1024, same: true });
  const empty = join(profile.root, "empty.bin");
  writeFileSync(empty, "");
  assert.deepEqual(await app.invoke("read_file_binary", { filePath: empty }), { ok: true, value: [] });
});

test("replies reach their own caller when they come back out of order", async () => {
  const session = "session_" + Date.now();
  const order = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const seen = [];
    const ids = Array.from({ length: 8 }, (_, i) => "img_" + String(i).padStart(4, "0"));
    const slow = window.__qvHost.invoke("extract_screenshots", { videoPath: arguments[0], sessionId: arguments[1],
        timestamps: ids.map((_, i) => i * 0.2), imageIds: ids })
      .then((paths) => seen.push(["extract", paths.length]));
    const quick = window.__qvHost.invoke("list_screenshots", { sessionId: "other_" + arguments[1] })
      .then((list) => seen.push(["list", list.length]));
    Promise.all([slow, quick]).then(() => done(seen), (e) => done({ error: e }));`, video, session);
  assert.deepEqual(order, [["list", 0], ["extract", 8]]);
});

test("the permission list and the HTTP and opener scopes", async () => {
  const refusedUrls = [
    "https://api.openai.com@evil.example/v1",
    "https://api.openai.com.evil.example/v1",
    "http://api.openai.com/v1",
    "https://api.openai.com:8443/v1",
    "https://evilgoogleapis.com/x",
    "https://example.com/",
  ];
  for (const url of refusedUrls) {
    assert.deepEqual(await app.invoke("plugin:http|fetch", { method: "GET", url, headers: [] }),
      { ok: false, error: `url not allowed on the configured scope: ${url}` }, url);
  }
  const allowed = await app.invoke("plugin:http|fetch", { method: "GET", url: "https://upload.googleapis.com/x", headers: [] });
  assert.equal(allowed.ok, true, JSON.stringify(allowed));
  await app.invoke("plugin:http|fetch_cancel", { requestId: allowed.value });

  assert.deepEqual(await app.invoke("plugin:process|exit", { code: 0 }),
    { ok: false, error: "Command plugin:process|exit not allowed by ACL" });
  assert.deepEqual(await app.invoke("plugin:app|shell_version"), { ok: true, value: "1.0.0" });
  assert.deepEqual(await app.invoke("plugin:shell|execute", { program: "binaries/ffmpeg", args: [] }),
    { ok: false, error: "Command plugin:shell|execute not allowed by ACL" });
  assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }),
    { ok: false, error: "url not allowed on the configured scope: file:///etc/passwd" });
  assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "https://example.com/privacy-policy.html" }),
    { ok: true, value: null });
});

test("the entry document carries the policy; the asset scheme answers 403, 404 and 206", async () => {
  const policy = await app.session.executeAsync(`
    const done = arguments[0];
    fetch("/index.html").then((r) => done([r.headers.get("content-type"), r.headers.get("content-security-policy")]));`);
  assert.equal(policy[0], "text/html");
  assert.match(policy[1], /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+\/=]{44}')+; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: ipc:\/\/localhost asset: asset:\/\/localhost /);

  const fetchAsset = (path, range) => app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const headers = arguments[1] ? { Range: arguments[1] } : {};
    fetch("asset://localhost/" + encodeURIComponent(arguments[0]), { headers })
      .then(async (r) => done([r.status, r.headers.get("content-range"), (await r.arrayBuffer()).byteLength]),
            (e) => done(["failed", String(e)]));`, path, range ?? null);

  // Not picked or dropped in this run: refused, although it exists.
  assert.deepEqual((await fetchAsset(video))[0], 403);
  assert.deepEqual((await fetchAsset("/etc/passwd"))[0], 403);

  scriptDialogs(profile, [video]);
  assert.deepEqual(await app.invoke("plugin:dialog|open", { options: { multiple: false } }), { ok: true, value: video });
  const ranged = await fetchAsset(video, "bytes=0-99");
  assert.equal(ranged[0], 206);
  assert.match(ranged[1], /^bytes 0-99\/\d+$/);
  assert.equal(ranged[2], 100);

  mkdirSync(join(profile.root, "dropped"));
  await app.invoke("plugin:test|drop", { paths: [join(profile.root, "dropped")] });
  // The drop is taken on the window's thread, which may come to it after the
  // reply: until then the folder is refused like any other.
  let dropped;
  for (const deadline = Date.now() + 30000; ; await new Promise((r) => setTimeout(r, 100))) {
    dropped = (await fetchAsset(join(profile.root, "dropped", "missing.mp4")))[0];
    if (dropped !== 403 || Date.now() > deadline) break;
  }
  assert.equal(dropped, 404);
  // The data folder is never served, whatever was added.
  assert.equal((await fetchAsset(join(profile.dataDir, "auth.db")))[0], 403);
});

test("a FIFO picked as the recording holds neither preview address nor the window", async () => {
  const fifo = join(profile.root, "recording.mp4");
  execFileSync("mkfifo", [fifo]);
  scriptDialogs(profile, [fifo]);
  assert.deepEqual(await app.invoke("plugin:dialog|open", { options: { multiple: false } }), { ok: true, value: fifo });
  // Nothing opens the FIFO for writing before the command's answer is in:
  // a window waiting on the FIFO would answer only after that, so the
  // driver's script timeout is the watchdog, and the writer below frees
  // whatever still waits.
  try {
    for (const address of ["asset scheme", "media endpoint"]) {
      const seen = await app.session.executeAsync(`
        const done = arguments[arguments.length - 1];
        const url = arguments[1] === "asset scheme" ? "asset://localhost/" + encodeURIComponent(arguments[0])
                                                    : window.__qvHost.mediaBase + encodeURIComponent(arguments[0]);
        const asked = fetch(url).then((r) => r.status, (e) => "failed: " + e);
        window.__qvHost.invoke("auth_get_status")
          .then((status) => asked.then((fetched) => done({ answered: typeof status, fetched })),
                (e) => done({ error: String(e) }));`, fifo, address);
      assert.deepEqual(seen, { answered: "object", fetched: 404 }, address);
      // No reader is left on it: a writer that does not wait finds none.
      assert.throws(() => closeSync(openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK)),
        { code: "ENXIO" }, address);
    }
  } finally {
    try {
      closeSync(openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK));
    } catch {
      // no reader: nothing to free
    }
  }
});

test("a reload releases the body files of the old page's requests", async () => {
  const own = makeProfile();
  const mediaTemp = join(own.root, "media");
  const body = join(mediaTemp, "Quorvalent", "session_1", "light_video.mp4");
  mkdirSync(join(mediaTemp, "Quorvalent", "session_1"), { recursive: true, mode: 0o700 });
  writeFileSync(body, Buffer.alloc(4096, 1));
  const reloaded = await launchApp({ profile: own, env: { QV_MEDIA_TEMP_DIR: mediaTemp } });
  const openOnBody = () =>
    readdirSync(`/proc/${reloaded.pid()}/fd`).filter((fd) => {
      try {
        return readlinkSync(`/proc/${reloaded.pid()}/fd/${fd}`) === body;
      } catch {
        return false; // closed while listed
      }
    }).length;
  try {
    await reloaded.session.waitFor("#root > *");
    // prepared and never sent, as a page that went away leaves them
    const prepared = await reloaded.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const asks = Array.from({ length: 300 }, () => window.__qvHost.invoke("plugin:http|fetch",
        { method: "PUT", url: "https://upload.googleapis.com/x", headers: [], bodyParts: [{ path: arguments[0] }] }));
      Promise.allSettled(asks).then((all) => done(all.filter((a) => a.status === "fulfilled").length));`, body);
    assert.equal(prepared, 300);
    assert.equal(openOnBody(), 300);
    await reloaded.session.reload();
    await reloaded.session.waitFor("#root > *");
    const deadline = Date.now() + 20000;
    while (openOnBody() > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    assert.equal(openOnBody(), 0, "the old page's requests still hold their body file");
  } finally {
    await reloaded.close();
  }
});

test("held pictures are bounded and a reload lets go of them all", async () => {
  const own = makeProfile();
  // A bound of two and a half MiB, so the test holds little; the rule is the same.
  const held = await launchApp({ profile: own, env: { QV_HELD_PICTURE_BYTES: String(2.5 * 1024 * 1024) } });
  const hold = (count) => held.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const data = new Uint8Array(1024 * 1024).map((_, i) => i % 249);
    const asks = Array.from({ length: arguments[0] }, () => window.__qvHost.invoke("hold_export_picture", { data }));
    Promise.allSettled(asks).then((all) => done(all.map((a) => a.status === "fulfilled" ? { token: a.value } : { error: String(a.reason) })));`,
    count);
  try {
    await held.session.waitFor("#root > *");
    const first = await hold(4);
    assert.equal(first.filter((a) => a.token).length, 2, JSON.stringify(first));
    const refusals = first.filter((a) => a.error);
    assert.equal(refusals.length, 2);
    for (const refusal of refusals) assert.match(refusal.error, /^描画済みの画像を保持できません: /);
    const [kept, survivor] = first.filter((a) => a.token).map((a) => a.token);
    assert.equal((await held.invoke("release_export_pictures", { tokens: [kept] })).ok, true);
    assert.equal((await hold(1)).filter((a) => a.token).length, 1, "a release makes room again");

    await held.session.reload();
    await held.session.waitFor("#root > *");
    // Everything held for the old page is gone: the whole bound is free again.
    const again = await hold(3);
    assert.equal(again.filter((a) => a.token).length, 2, JSON.stringify(again));
    const written = await held.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__qvHost.invoke("write_export_document", { filePath: arguments[0], format: "docx", data: new Uint8Array(),
        pictures: [{ standIn: new Uint8Array([1]), token: arguments[1] }] }).then(() => done("written"), (e) => done(String(e)));`,
    join(own.root, "x.docx"), survivor);
    assert.match(written, /描画済みの画像がありません: picture-/);
  } finally {
    await held.close();
  }
});
