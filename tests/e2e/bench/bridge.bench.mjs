// Figures for the page-to-host bridge on the real app: the round trip of a
// small command, and 100 MB byte buffers each way.
//   tests/e2e/run.sh --bench bench/bridge.bench.mjs
import { rmSync } from "node:fs";
import { join } from "node:path";
import { launchApp } from "../lib/app.mjs";

const app = await launchApp();
try {
  await app.session.waitFor("#root > *");
  const file = join(app.profile.root, "hundred.bin");
  const figures = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const host = window.__qvHost;
      const rounds = 500;
      for (let i = 0; i < 20; i++) await host.invoke("load_autosave");
      let t = performance.now();
      for (let i = 0; i < rounds; i++) await host.invoke("load_autosave");
      const syncMs = (performance.now() - t) / rounds;
      t = performance.now();
      for (let i = 0; i < rounds; i++) await host.invoke("list_screenshots", { sessionId: "bench" });
      const asyncMs = (performance.now() - t) / rounds;

      const size = 100 * 1000 * 1000;
      const data = new Uint8Array(size);
      for (let i = 0; i < size; i += 4096) data[i] = i & 255;
      t = performance.now();
      await host.invoke("write_binary_file", { filePath: arguments[0], data });
      const upMs = performance.now() - t;
      t = performance.now();
      const back = await host.invoke("read_file_binary", { filePath: arguments[0] });
      const downMs = performance.now() - t;
      return { syncMs, asyncMs, upMs, downMs, size, backLength: back.length };
    })().then(done, (e) => done({ error: String(e) }));`, file);
  if (figures.error) throw new Error(figures.error);
  const mbps = (ms) => ((figures.size / 1e6) / (ms / 1000)).toFixed(0);
  console.log(`round trip, sync command (load_autosave):   ${(figures.syncMs * 1000).toFixed(0)} µs`);
  console.log(`round trip, async command (list_screenshots): ${(figures.asyncMs * 1000).toFixed(0)} µs`);
  console.log(`100 MB page -> host (write_binary_file): ${figures.upMs.toFixed(0)} ms, ${mbps(figures.upMs)} MB/s`);
  console.log(`100 MB host -> page (read_file_binary):  ${figures.downMs.toFixed(0)} ms, ${mbps(figures.downMs)} MB/s`);
  if (figures.backLength !== figures.size) throw new Error(`read back ${figures.backLength} bytes`);
  rmSync(file, { force: true });
} finally {
  await app.close();
}
