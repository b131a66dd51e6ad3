// The interface language follows the locale, and settings land in
// settings.json under "app_settings", two-space JSON, when the app closes;
// a settings file that cannot be read is kept aside, and the user is told;
// one that cannot be moved aside is never written over.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { appBinary, launchApp, makeProfile } from "./lib/app.mjs";
import { signIn, startStandin } from "./lib/standin.mjs";
import { sleep } from "./lib/webdriver.mjs";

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
        await app.session.reload();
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

const DAMAGED_SETTINGS = [
  ["cut off", '{"app_settings": {"preferences": {"uiLanguage": "en"'],
  // Parses, but the settings in it are of a shape no migration builds on.
  ["of the wrong shape", '{"app_settings": {"settingsVersion": 1, "preferences": "en", "template": {"footerText": "社外秘"}}}'],
];

/** Opens the general settings and picks an interface language. */
async function chooseUiLanguage(session, code) {
  await (await session.find("[data-testid=header-settings-menu]")).click();
  await (await session.waitFor("[data-testid=header-open-general-settings]", { visible: true })).click();
  await session.waitFor("[data-testid=settings-dialog]", { visible: true });
  await (await session.find(`[data-testid=settings-ui-language] option[value=${code}]`)).click();
}

test("a settings file that cannot be read or used is kept aside, and the user is told the defaults are in use", async (t) => {
  for (const [what, damaged] of DAMAGED_SETTINGS) {
    await t.test(what, async () => {
      const profile = makeProfile();
      mkdirSync(profile.dataDir, { recursive: true });
      writeFileSync(join(profile.dataDir, "settings.json"), damaged);
      const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });
      try {
        await signIn(app.session, standin, "damaged@example.com");
        const notice = await app.session.waitFor("[data-testid=settings-set-aside-notice]", { visible: true, timeout: 20000 });
        assert.match(await notice.text(), /reset to their defaults.*settings\.json\.bak/);
        assert.equal(readFileSync(join(profile.dataDir, "settings.json.bak"), "utf8"), damaged, "kept whole");
        // A change now writes a new file beside the kept one, never over it.
        await chooseUiLanguage(app.session, "ja");
        await app.requestClose();
        assert.equal(await app.exitCode(), 0);
        assert.equal(JSON.parse(readFileSync(join(profile.dataDir, "settings.json"), "utf8")).app_settings.preferences.uiLanguage, "ja");
        assert.equal(readFileSync(join(profile.dataDir, "settings.json.bak"), "utf8"), damaged, "still kept whole");
      } finally {
        await app.close();
      }
    });
  }
});

test("a settings file that cannot be used nor moved aside is left as it was, and changes last for the run", async (t) => {
  for (const [what, damaged] of DAMAGED_SETTINGS) {
    await t.test(what, async () => {
      const profile = makeProfile();
      mkdirSync(profile.dataDir, { recursive: true });
      writeFileSync(join(profile.dataDir, "settings.json"), damaged);
      // Every name a copy could take is in use, so the host cannot move the file.
      writeFileSync(join(profile.dataDir, "settings.json.bak"), "an earlier copy");
      for (let copy = 2; copy <= 1000; ++copy) writeFileSync(join(profile.dataDir, `settings.json.bak.${copy}`), "an earlier copy");
      const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });
      try {
        await signIn(app.session, standin, "stuck@example.com");
        const notice = await app.session.waitFor("[data-testid=settings-left-in-place-notice]", { visible: true, timeout: 20000 });
        assert.match(await notice.text(), /left as it was/);
        await chooseUiLanguage(app.session, "ja");
        await app.session.waitUntil(`document.querySelector("[data-testid=settings-dialog]")?.textContent.includes("設定")`);
        assert.equal(await app.session.execute(`return !!document.querySelector("[data-testid=settings-save-error]");`), false);
        await app.requestClose();
        assert.equal(await app.exitCode(), 0);
        assert.equal(readFileSync(join(profile.dataDir, "settings.json"), "utf8"), damaged, "untouched");
        assert.equal(readFileSync(join(profile.dataDir, "settings.json.bak"), "utf8"), "an earlier copy");
      } finally {
        await app.close();
      }
    });
  }
});

test("a number typed key by key into a settings box is stored as typed, within its range", async () => {
  const profile = makeProfile();
  const app = await launchApp({ profile, locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });
  try {
    const { session } = app;
    await signIn(session, standin, "numbers@example.com");
    await (await session.find("[data-testid=header-settings-menu]")).click();
    await (await session.waitFor("[data-testid=header-open-annotation-settings]", { visible: true })).click();
    await session.waitFor("[data-testid=annotation-settings-dialog]", { visible: true });
    const field = await session.waitFor("[data-testid=settings-text-font-size]", { visible: true });
    // The driver sends one key at a time, as a user types: "2" alone is below
    // the range of 8 to 48 and must not be clamped before the "4" comes.
    await field.click();
    await field.type("\uE009a\uE000");
    await field.type("24\uE007");
    await session.waitUntil(`document.querySelector("[data-testid=settings-text-font-size]")?.value === "24"`);
    await app.requestClose();
    assert.equal(await app.exitCode(), 0);
  } finally {
    await app.close();
  }
  const stored = JSON.parse(readFileSync(join(profile.dataDir, "settings.json"), "utf8"));
  assert.equal(stored.app_settings.annotation.defaultDescriptionFontSize, 24);
});

/** The privacy-policy address the binary was built with, from its build folder's CMake cache. */
function builtPrivacyPolicyUrl() {
  const cache = join(dirname(appBinary), "CMakeCache.txt");
  if (!existsSync(cache)) return null;
  return readFileSync(cache, "utf8").match(/^QV_PRIVACY_POLICY_URL:STRING=(.*)$/m)?.[1] ?? null;
}

test("the privacy-policy link opens the address the host was built with", async (t) => {
  const expected = builtPrivacyPolicyUrl();
  if (!expected) return t.skip("the binary's build folder has no CMake cache");
  const app = await launchApp({ locale: "en_US.UTF-8", env: { VELMAREN_API_URL: standin.url } });
  try {
    const { session } = app;
    await signIn(session, standin, "privacy@example.com");
    await (await session.find("[data-testid=header-settings-menu]")).click();
    await (await session.waitFor("[data-testid=header-open-general-settings]", { visible: true })).click();
    await (await session.waitFor("[data-testid=settings-legal-privacy]", { visible: true })).click();
    const deadline = Date.now() + 10000;
    const logged = () => (existsSync(app.profile.openerLog) ? readFileSync(app.profile.openerLog, "utf8") : "");
    while (!logged().endsWith("\n") && Date.now() < deadline) await sleep(100);
    assert.equal(logged(), `${expected}\n`);
  } finally {
    await app.close();
  }
});
