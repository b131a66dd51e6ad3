import { type KeyValueStore, loadStore } from "@/bridge";
import { type AppSettings, defaultSettings } from "@/model/settings";
import { migrateSettings } from "./settingsMigration";

export const SETTINGS_FILE = "settings.json";
export const SETTINGS_KEY = "app_settings";

/** Opened anew for every read and write; the host hands back the same store each time. */
export function openSettingsStore(): Promise<KeyValueStore> {
  return loadStore(SETTINGS_FILE);
}

/**
 * Reads and migrates the stored settings without writing anything back. A
 * missing file gives the defaults; a file that exists but cannot be read
 * rejects, so the caller can tell it apart from a fresh installation.
 */
export async function readSettings(): Promise<AppSettings> {
  const store = await openSettingsStore();
  const stored = await store.get(SETTINGS_KEY);
  // null, false, 0 and empty text under the key all mean "nothing stored".
  return stored ? migrateSettings(stored) : defaultSettings();
}

export async function writeSettings(settings: AppSettings): Promise<void> {
  const store = await openSettingsStore();
  await store.set(SETTINGS_KEY, settings);
  await store.save();
}
