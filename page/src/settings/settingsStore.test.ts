import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppSettings } from "@/model/settings";
import { defaultSettings } from "@/model/settings";

const bridge = vi.hoisted(() => ({ loadStore: vi.fn() }));
vi.mock("@/bridge", async (original) => ({ ...(await original<typeof import("@/bridge")>()), loadStore: bridge.loadStore }));

/** The host's key-value store as the page sees it: one JSON object per file name. */
class FakeStore {
  entries = new Map<string, unknown>();
  /** Every object that reached the file, in order. */
  saved: unknown[] = [];
  failSave: string | null = null;

  async get(key: string) {
    return structuredClone(this.entries.get(key));
  }
  async set(key: string, value: unknown) {
    this.entries.set(key, structuredClone(value));
  }
  async delete(key: string) {
    return this.entries.delete(key);
  }
  async save() {
    if (this.failSave) throw this.failSave;
    this.saved.push(structuredClone(this.entries.get("app_settings")));
  }
  /** What the file held when the host moved it aside, with the page's reason. */
  keptAside: { entries: Map<string, unknown>; reason: string }[] = [];
  failSetAside: string | null = null;
  async setAside(reason: string) {
    if (this.failSetAside) throw this.failSetAside;
    this.keptAside.push({ entries: this.entries, reason });
    this.entries = new Map();
    return { set_aside: { file: "settings.json", kept_as: "settings.json.bak", reason } };
  }
}

let file: FakeStore;

/** The bridge's answer to a settings file the host could not load; `keptAs` null where it could not move it either. */
function hostCouldNotLoad(message: string, keptAs: string | null) {
  bridge.loadStore.mockImplementationOnce(async () => {
    // From the modules the settings store came fresh with.
    const { StoreNotLoadedError } = await import("@/bridge");
    const setAside = keptAs === null ? null : { set_aside: { file: "settings.json", kept_as: keptAs, reason: "it is not a JSON object" } };
    throw new StoreNotLoadedError(message, setAside);
  });
}

async function freshStore() {
  vi.resetModules();
  return (await import("./settingsStore")).useSettingsStore;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  file = new FakeStore();
  bridge.loadStore.mockReset();
  bridge.loadStore.mockImplementation(async (name: string) => {
    expect(name).toBe("settings.json");
    return file;
  });
});

describe("loading", () => {
  it("starts from defaults on a fresh installation and writes nothing until the first change", async () => {
    const store = await freshStore();
    await store.getState().loadSettings();
    expect(store.getState().settings).toEqual(defaultSettings());
    expect(file.saved).toEqual([]);

    await store.getState().updatePreferences({ uiLanguage: "en" });
    const expected = defaultSettings();
    expected.preferences.uiLanguage = "en";
    expect(file.saved).toEqual([expected]);
  });

  it.each([[null], [false], [0], [""]])("treats a stored %j as nothing stored", async (value) => {
    file.entries.set("app_settings", value);
    const store = await freshStore();
    await store.getState().loadSettings();
    expect(store.getState().settings).toEqual(defaultSettings());
  });

  it("migrates what it reads without writing it back", async () => {
    file.entries.set("app_settings", { template: { docx: { h2Color: "#374151" } } });
    const store = await freshStore();
    await store.getState().loadSettings();
    expect(store.getState().settings.template.docx.h2Color).toBe("#000000");
    expect(file.saved).toEqual([]);
  });

  it("keeps a damaged file untouched, says so, and writes only after the user changes something", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.loadStore.mockRejectedValueOnce("設定ファイルを解析できません: expected value at line 1");
    const store = await freshStore();

    await expect(store.getState().loadSettings()).rejects.toBe("設定ファイルを解析できません: expected value at line 1");
    expect(store.getState().settings).toEqual(defaultSettings());
    expect(file.saved).toEqual([]);
    expect(consoleError.mock.calls[0][0]).toMatch(/^\[settings\] /);

    await store.getState().updateAnnotation({ enableBlur: false });
    expect(file.saved).toHaveLength(1);
  });

  it("tells the user where the host kept a file it could not read", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    hostCouldNotLoad("failed to parse store settings.json (kept as settings.json.bak.2)", "settings.json.bak.2");
    const store = await freshStore();
    await expect(store.getState().loadSettings()).rejects.toThrow("failed to parse store settings.json (kept as settings.json.bak.2)");
    expect(store.getState().settings).toEqual(defaultSettings());
    // The store module came fresh with the settings store; this is the one it wrote to.
    const { useSetAsideNotices } = await import("@/state/setAsideNotices");
    expect(useSetAsideNotices.getState().notices).toEqual([
      { kind: "settings", keptAs: "settings.json.bak.2" },
    ]);
  });
});

describe("a stored value of the wrong shape", () => {
  it.each<[string, unknown]>([
    ["text", "ja"],
    ["a list", [{ preferences: { uiLanguage: "en" } }]],
    ["a section that is no object", { settingsVersion: 1, preferences: "en", template: { footerText: "社外秘" } }],
  ])("in %s is kept aside before the defaults it reads as can reach its file", async (_, stored) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    file.entries.set("app_settings", stored);
    const store = await freshStore();
    await expect(store.getState().loadSettings()).rejects.toThrow(/settings\.json was set aside as settings\.json\.bak: /);
    expect(store.getState().settings).toEqual(defaultSettings());
    expect(file.keptAside).toHaveLength(1);
    expect(file.keptAside[0].entries.get("app_settings")).toEqual(stored);
    const { useSetAsideNotices } = await import("@/state/setAsideNotices");
    expect(useSetAsideNotices.getState().notices).toEqual([{ kind: "settings", keptAs: "settings.json.bak" }]);

    await store.getState().updatePreferences({ uiLanguage: "en" });
    expect(file.saved).toHaveLength(1);
    expect(file.keptAside[0].entries.get("app_settings")).toEqual(stored);
  });

  it("that only looks older or incomplete migrates silently, nothing set aside", async () => {
    file.entries.set("app_settings", { preferences: null, template: { docx: { marginV: "20" } } });
    const store = await freshStore();
    await store.getState().loadSettings();
    expect(file.keptAside).toEqual([]);
    expect(store.getState().settings.template.docx.marginV).toBe(20);
  });
});

describe("a file that has to be set aside", () => {
  type Case = [what: string, arrange: () => void, keptAs: string | null];
  const cutOff = "failed to parse store settings.json: unexpected end of input";
  const cases: Case[] = [
    ["cut off, kept aside by the host", () => hostCouldNotLoad(`${cutOff} (kept as settings.json.bak)`, "settings.json.bak"), "settings.json.bak"],
    [
      "cut off, which the host could not move",
      () => hostCouldNotLoad(`${cutOff} (could not keep a copy: Read-only file system (os error 30))`, null),
      null,
    ],
    ["of the wrong shape, kept aside", () => file.entries.set("app_settings", "ja"), "settings.json.bak"],
    [
      "of the wrong shape, which the host could not move",
      () => {
        file.entries.set("app_settings", "ja");
        file.failSetAside = "failed to keep store settings.json aside: Read-only file system (os error 30)";
      },
      null,
    ],
  ];

  it.each(cases)("%s: the user is told once, and changes reach the file only once it is aside", async (_, arrange, keptAs) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    arrange();
    const before = structuredClone(file.entries);
    const store = await freshStore();

    const loading = store.getState().loadSettings();
    const duringLoad = store.getState().updatePreferences({ uiLanguage: "en" });
    await expect(loading).rejects.toBeDefined();
    await duringLoad;
    await store.getState().updateTemplate({ footerText: "社外秘" });

    expect(store.getState().settings.preferences.uiLanguage).toBe("en");
    expect(store.getState().settings.template.footerText).toBe("社外秘");
    expect(store.getState().saveError).toBeNull();
    const { useSetAsideNotices } = await import("@/state/setAsideNotices");
    expect(useSetAsideNotices.getState().notices).toEqual([{ kind: "settings", keptAs }]);
    if (keptAs === null) {
      expect(file.saved).toEqual([]);
      expect(file.entries).toEqual(before);
    } else {
      expect((file.saved.at(-1) as AppSettings).template.footerText).toBe("社外秘");
      expect((file.saved.at(-1) as AppSettings).preferences.uiLanguage).toBe("en");
    }
  });
});

describe("changes during the load", () => {
  it("survive the load and never put defaults over the unread file", async () => {
    const stored = defaultSettings();
    stored.preferences.outputLanguage = "de";
    stored.template.footerText = "社外秘";
    file.entries.set("app_settings", stored);

    const opened = deferred<FakeStore>();
    bridge.loadStore.mockReturnValueOnce(opened.promise);
    const store = await freshStore();

    const loading = store.getState().loadSettings();
    const change = store.getState().updatePreferences({ uiLanguage: "en" });
    expect(store.getState().settings.preferences.uiLanguage).toBe("en");
    expect(file.saved).toEqual([]);

    opened.resolve(file);
    await loading;
    await change;

    const expected: AppSettings = structuredClone(stored);
    expected.preferences.uiLanguage = "en";
    expect(store.getState().settings).toEqual(expected);
    expect(file.saved).toEqual([expected]);
  });

  it("are written over the defaults when the file could not be read", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const opened = deferred<FakeStore>();
    bridge.loadStore.mockReturnValueOnce(opened.promise);
    const store = await freshStore();

    const loading = store.getState().loadSettings();
    const change = store.getState().updateTemplate({ headerText: "Draft" });
    opened.reject("permission denied");
    await expect(loading).rejects.toBe("permission denied");
    await change;

    expect(file.saved).toHaveLength(1);
    expect((file.saved[0] as AppSettings).template.headerText).toBe("Draft");
  });
});

describe("updates", () => {
  it("overlay one level and keep the other sections' identity", async () => {
    const store = await freshStore();
    await store.getState().loadSettings();
    const before = store.getState().settings;

    await store.getState().updateTemplate({ enableAutoAnnotation: true });

    const after = store.getState().settings;
    expect(after.template).toEqual({ ...before.template, enableAutoAnnotation: true });
    expect(after.preferences).toBe(before.preferences);
    expect(after.annotation).toBe(before.annotation);
    expect(file.saved.at(-1)).toEqual(after);
  });

  it("leave the file holding the latest object when started in quick succession", async () => {
    const store = await freshStore();
    await store.getState().loadSettings();
    const { updatePreferences, updateAnnotation } = store.getState();

    await Promise.all([
      updatePreferences({ candidateIntervalSec: 2 }),
      updatePreferences({ candidateIntervalSec: 3 }),
      updateAnnotation({ defaultRectColor: "#00CC00" }),
    ]);

    expect(file.entries.get("app_settings")).toEqual(store.getState().settings);
    expect(file.saved.at(-1)).toEqual(store.getState().settings);
    expect((file.saved.at(-1) as AppSettings).preferences.candidateIntervalSec).toBe(3);
  });

  it("keep a change in memory when its write fails, report it, and clear the report after a later success", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const store = await freshStore();
    await store.getState().loadSettings();

    file.failSave = "設定の保存に失敗しました: disk full";
    await expect(store.getState().updatePreferences({ autoUpdateEnabled: false })).rejects.toBe(
      "設定の保存に失敗しました: disk full",
    );
    expect(store.getState().settings.preferences.autoUpdateEnabled).toBe(false);
    expect(store.getState().saveError).toBe("設定の保存に失敗しました: disk full");

    file.failSave = null;
    await store.getState().updatePreferences({ outputLanguage: "fr" });
    expect(store.getState().saveError).toBeNull();
    expect((file.saved.at(-1) as AppSettings).preferences).toMatchObject({ autoUpdateEnabled: false, outputLanguage: "fr" });
  });
});

describe("stored values of the wrong type", () => {
  type Case = [field: string, stored: Record<string, unknown>, read: (s: AppSettings) => unknown, fallback: unknown];
  const cases: Case[] = [
    ["an interval as text", { preferences: { candidateIntervalSec: "2" } }, (s) => s.preferences.candidateIntervalSec, 1],
    ["an interval of null", { preferences: { candidateIntervalSec: null } }, (s) => s.preferences.candidateIntervalSec, 1],
    ["consent as text", { preferences: { aiConsentAccepted: "yes" } }, (s) => s.preferences.aiConsentAccepted, false],
    ["a language as a number", { preferences: { uiLanguage: 5 } }, (s) => s.preferences.uiLanguage, "auto"],
    ["a margin as text", { template: { docx: { marginV: "20" } } }, (s) => s.template.docx.marginV, 20],
    ["page numbers as a list", { template: { pageNumber: { enabled: [] } } }, (s) => s.template.pageNumber.enabled, true],
    ["a caption size of null", { annotation: { defaultDescriptionFontSize: null } }, (s) => s.annotation.defaultDescriptionFontSize, 16],
  ];

  it.each(cases)("read %s as the default, and keep it in the file until that field is set", async (_, stored, read, fallback) => {
    file.entries.set("app_settings", { settingsVersion: 1, ...stored });
    const store = await freshStore();
    await store.getState().loadSettings();
    expect(read(store.getState().settings)).toEqual(fallback);

    await store.getState().updateTemplate({ footerText: "社外秘" });
    const written = file.saved.at(-1) as AppSettings;
    expect(written).toMatchObject(stored);
    expect(written.template.footerText).toBe("社外秘");
  });

  it("write the user's own value once the field is set, also a sub-object replaced whole", async () => {
    file.entries.set("app_settings", {
      settingsVersion: 1,
      preferences: { candidateIntervalSec: "2", autoUpdateEnabled: "off" },
      template: { docx: { marginV: "20" } },
    });
    const store = await freshStore();
    await store.getState().loadSettings();

    await store.getState().updatePreferences({ candidateIntervalSec: 2.5 });
    await store.getState().updateTemplate({ docx: { ...store.getState().settings.template.docx, marginH: 30 } });

    const written = file.saved.at(-1) as AppSettings;
    expect(written.preferences.candidateIntervalSec).toBe(2.5);
    expect(written.preferences.autoUpdateEnabled).toBe("off");
    expect(written.template.docx).toMatchObject({ marginV: 20, marginH: 30 });
  });

  it("forget a value the user set while the load was running", async () => {
    file.entries.set("app_settings", { settingsVersion: 1, preferences: { candidateIntervalSec: "2" } });
    const opened = deferred<FakeStore>();
    bridge.loadStore.mockReturnValueOnce(opened.promise);
    const store = await freshStore();

    const loading = store.getState().loadSettings();
    const change = store.getState().updatePreferences({ candidateIntervalSec: 3 });
    opened.resolve(file);
    await loading;
    await change;

    expect((file.saved.at(-1) as AppSettings).preferences.candidateIntervalSec).toBe(3);
  });
});
