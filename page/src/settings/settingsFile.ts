import { type KeyValueStore, loadStore, type SetAsideReply } from "@/bridge";
import { type AppSettings, defaultSettings } from "@/model/settings";
import { errorText } from "@/services/errorText";
import { migrateSettings, unmigratable } from "./settingsMigration";

export const SETTINGS_FILE = "settings.json";
export const SETTINGS_KEY = "app_settings";

/** Opened anew for every read and write; the host hands back the same store each time. */
export function openSettingsStore(): Promise<KeyValueStore> {
  return loadStore(SETTINGS_FILE);
}

/** A settings file whose content could not be used: the host has moved it aside. */
export class SettingsSetAsideError extends Error {
  override name = "SettingsSetAsideError";

  constructor(readonly reply: SetAsideReply) {
    super(`${reply.set_aside.file} was set aside as ${reply.set_aside.kept_as}: ${reply.set_aside.reason}`);
  }
}

/**
 * A settings file the page cannot use and the host could not move aside: it
 * stays as it was, and nothing may be written over it in this run.
 */
export class SettingsLeftInPlaceError extends Error {
  override name = "SettingsLeftInPlaceError";

  constructor(readonly hostError: unknown) {
    super(`settings.json could not be set aside: ${errorText(hostError)}`);
  }
}

/**
 * Reads and migrates the stored settings without writing anything back. A
 * missing file gives the defaults; a file that exists but cannot be read
 * rejects, so the caller can tell it apart from a fresh installation. So
 * does a stored value that the migration cannot build on, once the host has
 * moved its file aside (a `SettingsSetAsideError`): the defaults it would
 * give must not reach that file with the next change. When the host cannot
 * move it, a `SettingsLeftInPlaceError` says so.
 */
export async function readSettings(): Promise<AppSettings> {
  const store = await openSettingsStore();
  const stored = await store.get(SETTINGS_KEY);
  // null, false, 0 and empty text under the key all mean "nothing stored".
  if (!stored) return defaultSettings();
  const fault = unmigratable(stored);
  if (fault) {
    const reply = await store.setAside(fault).catch((hostError: unknown) => {
      throw new SettingsLeftInPlaceError(hostError);
    });
    throw new SettingsSetAsideError(reply);
  }
  return migrateSettings(stored);
}

export async function writeSettings(settings: AppSettings): Promise<void> {
  const store = await openSettingsStore();
  await store.set(SETTINGS_KEY, settings);
  await store.save();
}
