// The preview reads the picked recording through the loopback media
// endpoint and the asset scheme. Another process of the same user exchanges
// the recording for a link to a file outside the scope, over and over,
// while both are asked for it: every answer carries the recording's bytes
// or is refused, never the outside file's.

import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { launchApp, makeProfile, scriptDialogs } from "./lib/app.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";

const here = dirname(fileURLToPath(import.meta.url));

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

/** Starts the exchanges; resolves once they have begun, with a promise of their end. */
function swapping(a, b, count) {
  const child = spawn("python3", [join(here, "lib/swap.py"), a, b, String(count)], { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const ended = new Promise((resolve) => child.once("exit", (code) => resolve({ code, errors })));
  return new Promise((resolve, reject) => {
    child.stdout.once("data", () => resolve({ ended }));
    ended.then(({ code }) => reject(new Error(`the swapper ended before it began (${code}): ${errors}`)));
  });
}

test("a recording swapped for a link while the preview streams it never serves the outside file", async () => {
  const profile = makeProfile();
  const recording = join(profile.root, "recording.mp4");
  // With sound: a recording without any is refused before it is previewed.
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=10",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-c:a", "aac",
    recording]);
  const outside = join(profile.root, "outside.bin");
  writeFileSync(outside, Buffer.alloc(4096, "o"));
  symlinkSync(outside, join(profile.root, "swap"));
  const head = readFileSync(recording).subarray(0, 64);

  const app = await launchApp({ profile, env: { VELMAREN_API_URL: standin.url }, locale: "en_US.UTF-8" });
  try {
    const { session } = app;
    await signIn(session, standin, "swap@example.com");
    scriptDialogs(profile, [recording]);
    await (await session.waitFor('[data-testid="video-dropzone"]', { timeout: 20000 })).click();
    const src = await session.waitUntil(
      `(() => { const v = document.querySelector('[data-testid="video-preview"]'); return v && v.src; })()`,
      { timeout: 20000 },
    );
    assert.match(src, /^http:\/\/127\.0\.0\.1:\d+\//);

    const swap = join(profile.root, "swap");
    // The media endpoint, asked from outside the page as the video element does.
    {
      const { ended } = await swapping(recording, swap, 300_000);
      let served = 0;
      let foreign = 0;
      for (let round = 0; round < 1000; round += 1) {
        const answer = await fetch(src, { headers: { Range: "bytes=0-63" } });
        const body = Buffer.from(await answer.arrayBuffer());
        if (answer.status !== 206) {
          assert.ok([403, 404].includes(answer.status), `status ${answer.status}`);
          continue;
        }
        served += 1;
        if (!body.equals(head)) foreign += 1;
      }
      const { code, errors } = await ended;
      assert.equal(code, 0, errors);
      assert.ok(served > 0, "some media answers were served");
      assert.equal(foreign, 0, `${foreign} of ${served} media answers carried another file's bytes`);
    }
    // The asset scheme, asked by the page itself.
    {
      const { ended } = await swapping(recording, swap, 300_000);
      const counts = await session.executeAsync(
        `const [url, head, done] = arguments;
         (async () => {
           let served = 0, foreign = 0, other = [];
           for (let round = 0; round < 500; round += 1) {
             const answer = await fetch(url, { headers: { Range: "bytes=0-63" } }).catch(() => null);
             if (!answer || !answer.ok) { if (answer && ![403, 404].includes(answer.status)) other.push(answer.status); continue; }
             const body = Array.from(new Uint8Array(await answer.arrayBuffer())).slice(0, 64);
             served += 1;
             if (body.length !== head.length || body.some((b, i) => b !== head[i])) foreign += 1;
           }
           return { served, foreign, other };
         })().then(done, (e) => done({ error: String(e) }));`,
        "asset://localhost/" + encodeURIComponent(recording),
        Array.from(head),
      );
      const { code, errors } = await ended;
      assert.equal(code, 0, errors);
      assert.equal(counts.error, undefined, counts.error);
      assert.deepEqual(counts.other, []);
      assert.ok(counts.served > 0, "some asset answers were served");
      assert.equal(counts.foreign, 0, `${counts.foreign} of ${counts.served} asset answers carried another file's bytes`);
    }
  } finally {
    await app.close();
  }
});
