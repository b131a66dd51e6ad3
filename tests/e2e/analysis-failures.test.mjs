// An analysis run that does not get through on the real app against the
// stand-in: a generation that keeps failing shows its error with the session
// refunded, and a cancel during the upload returns to the main page with
// the session refunded.

import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { analysisSetUp, clickWhenFree, control, count, GENERATE, sessions, UPLOAD } from "./lib/analysis.mjs";
import { sleep } from "./lib/webdriver.mjs";

let run;
before(async () => {
  run = await analysisSetUp();
});
after(() => run?.stop());

test("a generation that keeps failing shows its error with the session refunded", async () => {
  const { app, standin } = run;
  const { session } = app;
  const uploads = await count(standin, UPLOAD);
  await control(standin, "scripts", { path: GENERATE, kind: "analysis", status: 503, times: 3 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  await clickWhenFree(session, '[data-testid="ai-consent-agree"]');
  const error = await session.waitFor('[data-testid="analysis-error"]', { timeout: 90000 });
  assert.equal(await error.text(), "解析に失敗しました: Gemini API: HTTP 503 Service Unavailable");
  assert.deepEqual(await sessions(standin), ["refunded"]);
  assert.equal((await count(standin, UPLOAD)) - uploads, 3, "each attempt uploads anew");
});

test("a cancel during the upload returns to the main page with the session refunded", async () => {
  const { app, standin } = run;
  const { session } = app;
  const uploads = await count(standin, UPLOAD);
  // The upload is held long enough to be cancelled on the way.
  await control(standin, "scripts", { path: UPLOAD, delay_ms: 30000 });
  await clickWhenFree(session, '[data-testid="analyze-button"]');
  for (let i = 0; i < 600 && (await count(standin, UPLOAD)) === uploads; i++) await sleep(100);
  await (await session.find('[data-testid="analysis-cancel-button"]')).click();
  await session.waitFor('[data-testid="analyze-button"]', { timeout: 10000 });
  assert.equal((await session.findAll('[data-testid="analyzing-view"]')).length, 0);
  assert.equal((await session.findAll('[data-testid="analysis-error"]')).length, 0);
  assert.deepEqual(await sessions(standin), ["refunded", "refunded"]);
});
