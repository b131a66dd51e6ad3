// Composing time and peak memory against the length of one unbroken text, in
// the step's action, the manual's title and the header, for each format. Each
// case runs in a Node process of its own, so its peak is its own. The floor is
// the same composer given the same number of characters in words of ten; the
// ratio over it should stay flat as the text grows.
// Then the manual of long texts with each text repeated 1, 10 and 40 times,
// and a step of one million-character token, in each format; where
// QV_PREVIOUS_PAGE names the page folder of an earlier build, the same case
// is composed there too, the two builds taking turns, and each figure is
// given as a ratio to the earlier build's.
//   npx vitest bench --run --project logic src/output/composers.longText.bench.ts
import { execFileSync } from "node:child_process";
import { copyFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { bench, describe } from "vitest";

const LENGTHS = [1_000, 10_000, 100_000];
const PLACES = ["action", "title", "header"] as const;

interface Figures {
  ms: number;
  peakMb: number;
}

function composeOnce(kind: string, place: string, length: number): Figures | undefined {
  try {
    const line = execFileSync("node", ["src/output/testdata/composeOnce.mjs", kind, place, String(length)], {
      encoding: "utf8",
      timeout: 180_000,
      stdio: ["ignore", "pipe", "inherit"],
    });
    return JSON.parse(line.trim().split("\n").pop()!) as Figures;
  } catch {
    return undefined; // did not finish within the limit
  }
}

const shown = (f: Figures | undefined, floor: Figures | undefined) =>
  f && floor ? `${f.ms} ms (${(f.ms / floor.ms).toFixed(1)}x), ${f.peakMb} MB (${(f.peakMb / floor.peakMb).toFixed(2)}x)` : "did not finish in 180 s";

for (const kind of ["pdf", "slides", "docx", "pptx"]) {
  describe(kind, () => {
    bench(
      "one unbroken text",
      () => {
        for (const length of LENGTHS) {
          const floor = composeOnce(kind, "spaced", length);
          const floorText = floor ? `${floor.ms} ms, ${floor.peakMb} MB` : "did not finish";
          console.log(`[bench] ${kind} ${length} characters: floor (in words) ${floorText}`);
          for (const place of PLACES) console.log(`[bench]   ${place}: ${shown(composeOnce(kind, place, length), floor)}`);
        }
      },
      { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
    );
  });
}

const MANUAL_TIMES = [1, 10, 40];
const TOKEN_LENGTH = 1_000_000;
const previous = process.env.QV_PREVIOUS_PAGE;

interface Composed extends Figures {
  pages: number;
}

/** The long manual or the token composed by the page in `folder` (this one when none), in a process of its own. */
function composeLong(kind: string, shape: "manual" | "token", times: number, folder?: string): Composed | undefined {
  const script = "src/output/testdata/composeLongManual.mjs";
  // An earlier build may predate the script: it is handed this one, which reads only what both builds have.
  if (folder) copyFileSync(resolve(script), join(folder, script));
  try {
    const line = execFileSync("node", [script, kind, shape, String(times)], {
      cwd: folder,
      encoding: "utf8",
      timeout: 900_000,
      stdio: ["ignore", "pipe", "inherit"],
    });
    return JSON.parse(line.trim().split("\n").pop()!) as Composed;
  } catch {
    return undefined;
  }
}

const composed = (f: Composed | undefined, before: Composed | undefined) =>
  !f ? "did not finish in 900 s" : `${f.ms} ms, ${f.peakMb} MB, ${f.pages} pages${before ? ` (${(f.ms / before.ms).toFixed(2)}x the earlier build's ${before.ms} ms, ${before.pages} pages)` : ""}`;

for (const kind of ["pdf", "slides", "docx", "pptx"]) {
  describe(`${kind}, long manual`, () => {
    bench(
      "the long manual and a million-character token",
      () => {
        const cases = [...MANUAL_TIMES.map((times) => ["manual", times] as const), ["token", TOKEN_LENGTH] as const];
        for (const [shape, times] of cases) {
          const before = previous ? composeLong(kind, shape, times, previous) : undefined;
          const now = composeLong(kind, shape, times);
          console.log(`[bench] ${kind} ${shape} x${times}: ${composed(now, before)}`);
        }
      },
      { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
    );
  });
}
