// An answer that stops coming, on the real app against the stand-in: the
// host ends a request once nothing has moved on the line for its stall
// limit (cut here from two minutes to seconds), the run tries again as for
// any failure on the network, and after the last attempt the user reads the
// catalogue's message for a stalled request, with the session refunded.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { analysisSetUp, clickWhenFree, control, count, GENERATE, leftoverMedia, sessions, UPLOAD } from "./lib/analysis.mjs";

// Long enough that no quick reply of the stand-in comes near it on a busy machine.
const STALL_MS = 8000;

let run;
before(async () => {
  run = await analysisSetUp({ env: { QV_TEST_HTTP_STALL_MS: String(STALL_MS) } });
});
after(() => run?.stop());

test("an answer whose head comes and then nothing ends as stalled, with the session refunded", async () => {
  const { app, standin } = run;
  const { session } = app;
  const [uploads, generates] = [await count(standin, UPLOAD), await count(standin, GENERATE)];
  await control(standin, "scripts", { path: GENERATE, kind: "analysis", status: 200, hold_body: true, times: 3 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await clickWhenFree(session, '[data-testid="ai-consent-agree"]');
  const error = await session.waitFor('[data-testid="analysis-error"]', { timeout: 300000 });
  assert.equal(
    await error.text(),
    "解析に失敗しました: 通信が止まりました（長い間データの送受信がありませんでした）。ネットワークを確認して、もう一度お試しください。",
  );
  assert.deepEqual(await sessions(standin), ["refunded"]);
  assert.equal((await count(standin, GENERATE)) - generates, 3, "a stall is tried again like any failure on the line");
  assert.equal((await count(standin, UPLOAD)) - uploads, 3, "each attempt uploads anew");
  assert.deepEqual(leftoverMedia(run.profile), []);
});
