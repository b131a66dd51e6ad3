// Composing time and peak memory against the length of one unbroken text, in
// the step's action, the manual's title and the header, for each format. Each
// case runs in a Node process of its own, so its peak is its own. The floor is
// the same composer given the same number of characters in words of ten; the
// ratio over it should stay flat as the text grows.
//   npx vitest bench --run --project logic src/output/composers.longText.bench.ts
import { execFileSync } from "node:child_process";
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
