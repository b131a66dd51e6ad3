// Figures for the light video's way to the video model on the real app
// against the stand-in: from the file on disk to the generate request, as
// the page does it (one binary read across the bridge, the upload session,
// one PUT through the host's HTTP facility, the generate request), beside
// curl -T of the same file to the same endpoint; and the peak memory of the
// web view's process meanwhile.
//   tests/e2e/run.sh --bench bench/upload.bench.mjs [MB]
import { execFileSync } from "node:child_process";
import { openSync, readdirSync, readFileSync, closeSync, ftruncateSync, writeSync } from "node:fs";
import { join } from "node:path";
import { launchApp } from "../lib/app.mjs";
import { startStandin } from "../lib/standin.mjs";

const megabytes = Number(process.argv[2] ?? 300);
const standin = await startStandin();
const app = await launchApp({ env: { VELMAREN_API_URL: standin.url } });

const post = async (path, body, headers = {}) =>
  (await fetch(`${standin.url}${path}`, { method: "POST", headers, body: JSON.stringify(body) })).json();

// Peak resident memory (VmHWM) of the web view's processes, in MiB.
function webProcessPeakMiB() {
  let peak = 0;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      if (!/^Name:\s*WebKitWebProces/m.test(status)) continue;
      peak = Math.max(peak, Number(/VmHWM:\s*(\d+)/.exec(status)?.[1] ?? 0) / 1024);
    } catch {}
  }
  return peak;
}

try {
  await app.session.waitFor("#root > *");
  const file = join(app.profile.root, "light_video.mp4");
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
  const before = webProcessPeakMiB();

  // The host's work here takes longer than WebDriver's default wait for a script.
  await app.session.command("POST", "/timeouts", { script: 30 * 60_000 });
  const page = await app.session.executeAsync(`
    const [file, base, session, done] = arguments;
    const host = window.__qvHost;
    const send = async (method, url, headers, body) => {
      const id = await host.invoke("plugin:http|fetch", { method, url, headers, body });
      const reply = await host.invoke("plugin:http|fetch_send", { requestId: id });
      const chunks = [];
      for (;;) {
        const chunk = await host.invoke("plugin:http|fetch_read_body", { responseId: reply.response_id });
        if (chunk.byteLength === 0) break;
        chunks.push(chunk);
      }
      return JSON.parse(new TextDecoder().decode(chunks.length ? chunks[0] : new Uint8Array()));
    };
    const json = (value) => new TextEncoder().encode(JSON.stringify(value));
    const headers = [["X-Analysis-Session", session], ["Content-Type", "application/json"]];
    (async () => {
      const t0 = performance.now();
      const video = await host.invoke("read_file_binary", { filePath: file });
      const read = performance.now() - t0;
      const { upload_url } = await send("POST", base + "/api/ai/gemini/upload-session", headers,
        json({ videoByteLength: video.byteLength, displayName: "analysis_video.mp4" }));
      const t1 = performance.now();
      const { file: uploaded } = await send("PUT", upload_url,
        [["X-Goog-Upload-Command", "upload, finalize"], ["X-Goog-Upload-Offset", "0"]], video);
      const put = performance.now() - t1;
      const total = performance.now() - t0;
      return { read, put, total, uri: uploaded.uri, size: video.byteLength };
    })().then(done, (e) => done({ error: String(e) }));`, file, standin.url, sessionId);
  if (page.error) throw new Error(page.error);
  const peak = webProcessPeakMiB();

  const { upload_url: curlUrl } = await post("/api/ai/gemini/upload-session",
    { videoByteLength: megabytes << 20, displayName: "x" }, { "X-Analysis-Session": sessionId });
  const t = performance.now();
  execFileSync("curl", ["-s", "-o", "/dev/null", "-T", file, "-H", "X-Goog-Upload-Command: upload, finalize",
    "-H", "X-Goog-Upload-Offset: 0", "-H", "Expect:", curlUrl]);
  const curlMs = performance.now() - t;

  console.log(`file: ${megabytes} MiB`);
  console.log(`page, disk to generate request: ${page.total.toFixed(0)} ms (read across the bridge ${page.read.toFixed(0)} ms, PUT ${page.put.toFixed(0)} ms)`);
  console.log(`curl -T, same endpoint:         ${curlMs.toFixed(0)} ms`);
  console.log(`ratio page / curl:              ${(page.total / curlMs).toFixed(2)}`);
  console.log(`web view peak memory:           ${peak.toFixed(0)} MiB (before the upload ${before.toFixed(0)} MiB; video ${megabytes} MiB)`);
} finally {
  await app.close();
  standin.stop();
}
