// Figures for the light video's way to the video model on the real app
// against the stand-in: the upload session and one PUT through the host's
// HTTP facility, beside curl -T of the same file to the same endpoint (the
// floor), with the peak memory of the app's host and web view processes
// over each. Two ways are measured: the host sending the file from the disk
// as the page does it now, and the page reading the file across the bridge
// and handing the bytes back, as it did before.
//   tests/e2e/run.sh --bench bench/upload.bench.mjs [MiB]
import { execFileSync } from "node:child_process";
import { closeSync, ftruncateSync, openSync, writeSync } from "node:fs";
import { join } from "node:path";
import { launchApp, makeProfile } from "../lib/app.mjs";
import { resetPeaks, treeMemory } from "../lib/processTree.mjs";
import { startStandin } from "../lib/standin.mjs";

const megabytes = Number(process.argv[2] ?? 300);
const standin = await startStandin();
const profile = makeProfile();
const mediaRoot = join(profile.root, "media");
const app = await launchApp({ profile, env: { VELMAREN_API_URL: standin.url, QV_MEDIA_TEMP_DIR: mediaRoot } });

const post = async (path, body, headers = {}) =>
  (await fetch(`${standin.url}${path}`, { method: "POST", headers, body: JSON.stringify(body) })).json();

// The host and the web view by their process names; the rest of the tree
// (the network process and the like) summed.
function memoryByRole(pid) {
  const roles = { host: 0, web: 0, other: 0 };
  const current = { host: 0, web: 0, other: 0 };
  for (const p of treeMemory(pid)) {
    const role = p.pid === String(pid) ? "host" : /^WebKitWebProces/.test(p.name) ? "web" : "other";
    roles[role] += p.peakMiB;
    current[role] += p.rssMiB;
  }
  return { peak: roles, now: current };
}

// One way of uploading, run in the page; resolves with its timings.
const ways = {
  "host sends the file": `
    const size = await host.invoke("plugin:http|body_file_size", { path: file });
    const body = { bodyParts: [{ path: file }] };`,
  "page reads, hands bytes back": `
    const video = await host.invoke("read_file_binary", { filePath: file });
    const size = video.byteLength;
    const body = { body: video };`,
};

async function upload(way, file, sessionId) {
  const page = await app.session.executeAsync(`
    const [file, base, session, done] = arguments;
    const host = window.__qvHost;
    const send = async (method, url, headers, body) => {
      const id = await host.invoke("plugin:http|fetch", { method, url, headers, ...body });
      const reply = await host.invoke("plugin:http|fetch_send", { requestId: id });
      const chunks = [];
      for (;;) {
        const chunk = await host.invoke("plugin:http|fetch_read_body", { responseId: reply.response_id });
        if (chunk.byteLength === 0) break;
        chunks.push(chunk);
      }
      return JSON.parse(new TextDecoder().decode(chunks.length ? chunks[0] : new Uint8Array()));
    };
    const json = (value) => ({ body: new TextEncoder().encode(JSON.stringify(value)) });
    const headers = [["X-Analysis-Session", session], ["Content-Type", "application/json"]];
    (async () => {
      const t0 = performance.now();
      ${ways[way]}
      const { upload_url } = await send("POST", base + "/api/ai/gemini/upload-session", headers,
        json({ videoByteLength: size, displayName: "analysis_video.mp4" }));
      const t1 = performance.now();
      const { file: uploaded } = await send("PUT", upload_url,
        [["X-Goog-Upload-Command", "upload, finalize"], ["X-Goog-Upload-Offset", "0"]], body);
      const put = performance.now() - t1;
      return { put, total: performance.now() - t0, uri: uploaded.uri, size };
    })().then(done, (e) => done({ error: String(e) }));`, file, standin.url, sessionId);
  if (page.error) throw new Error(`${way}: ${page.error}`);
  return page;
}

try {
  await app.session.waitFor("#root > *");
  // The app makes the media folder; the video goes where the light video would.
  const made = await app.invoke("list_screenshots", { sessionId: "session_bench" });
  if (!made.ok) throw new Error(`no media folder: ${made.error}`);
  const file = join(mediaRoot, "Quorvalent", "session_bench", "light_video.mp4");
  // Incompressible bytes, so no layer can take a short cut.
  const fd = openSync(file, "w");
  const chunk = Buffer.alloc(1 << 20);
  for (let i = 0; i < megabytes; i++) {
    for (let j = 0; j < chunk.length; j += 4) chunk.writeUInt32LE((Math.random() * 2 ** 32) >>> 0, j);
    writeSync(fd, chunk);
  }
  ftruncateSync(fd, megabytes << 20);
  closeSync(fd);

  const { token } = await post("/__standin/tokens", { email: "bench@example.com" });
  const { session_id: sessionId } = await post("/api/analyze/start", { minutes: 1 }, { Authorization: `Bearer ${token}` });
  await post("/__standin/ai", { active_after_polls: 0 });
  // The host's work here takes longer than WebDriver's default wait for a script.
  await app.session.command("POST", "/timeouts", { script: 30 * 60_000 });

  // The floor: curl -T of the same file to the same endpoint.
  const { upload_url: curlUrl } = await post("/api/ai/gemini/upload-session",
    { videoByteLength: megabytes << 20, displayName: "x" }, { "X-Analysis-Session": sessionId });
  const t = performance.now();
  execFileSync("curl", ["-s", "-o", "/dev/null", "-T", file, "-H", "X-Goog-Upload-Command: upload, finalize",
    "-H", "X-Goog-Upload-Offset: 0", "-H", "Expect:", curlUrl]);
  const curlMs = performance.now() - t;

  console.log(`file: ${megabytes} MiB; floor: curl -T to the same endpoint ${curlMs.toFixed(0)} ms`);
  console.log("way                            disk to file uri   PUT alone   ratio to curl   host peak (before)   web view peak (before)");
  // The new way first: the old one leaves the web view's heap grown behind it.
  for (const way of Object.keys(ways)) {
    const pid = app.pid();
    const before = memoryByRole(pid).now;
    resetPeaks(pid);
    const page = await upload(way, file, sessionId);
    const { peak } = memoryByRole(pid);
    const mib = (now, was) => `${now.toFixed(0)} MiB (${was.toFixed(0)})`.padStart(20);
    console.log(`${way.padEnd(30)} ${page.total.toFixed(0).padStart(13)} ms ${page.put.toFixed(0).padStart(8)} ms ` +
      `${(page.total / curlMs).toFixed(2).padStart(14)}× ${mib(peak.host, before.host)} ${mib(peak.web, before.web)}`);
  }
} finally {
  await app.close();
  standin.stop();
}
