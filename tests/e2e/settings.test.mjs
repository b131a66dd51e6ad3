// The interface language follows the locale, and settings land in
// settings.json under "app_settings", two-space JSON, when the app closes.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { launchApp, makeProfile } from "./lib/app.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";

let standin;
before(async () => {
  standin = await startStandin();
});
after(() => standin?.stop());

test("the page speaks Japanese under a Japanese locale and English under an English one", async (t) => {
  for (const [locale, label] of [["ja_JP.UTF-8", "メールアドレス"], ["en_US.UTF-8", "Email Address"]]) {
    await t.test(locale, async () => {
      const app = await launchApp({ locale, env: { VELMAREN_API_URL: standin.url } });
      try {
        await app.invoke("auth_logout");
        await app.session.execute("location.reload(); return true;");
        const text = await app.session.waitUntil(
          `document.querySelector("label[for=login-email]")?.textContent`, { timeout: 20000 });
        assert.equal(text, label);
      } finally {
        await app.close();
      }
    });
  }
});

test("a settings change is in settings.json after the app closes", async () => {
  const profile = makeProfile();
  const app = await launchApp({ profile, locale: "ja_JP.UTF-8", env: { VELMAREN_API_URL: standin.url } });
  try {
    const { session } = app;
    await signIn(session, standin, "settings@example.com");
    await (await session.find("[data-testid=header-settings-menu]")).click();
    await (await session.waitFor("[data-testid=header-open-general-settings]", { visible: true })).click();
    await session.waitFor("[data-testid=settings-dialog]", { visible: true });
    await (await session.find("[data-testid=settings-ui-language] option[value=en]")).click();
    await session.waitUntil(`document.querySelector("[data-testid=settings-dialog]")?.textContent.includes("Settings")`);
    await app.requestClose();
    assert.equal(await app.exitCode(), 0);
  } finally {
    await app.close();
  }
  const text = readFileSync(join(profile.dataDir, "settings.json"), "utf8");
  assert.match(text, /^\{\n  "app_settings": \{\n    "/);
  assert.equal(JSON.parse(text).app_settings.preferences.uiLanguage, "en");
});
