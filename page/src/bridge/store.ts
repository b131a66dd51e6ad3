import type { SetAsideReply } from "./commands";
import { invokeFacility } from "./invoke";

/** One JSON key-value store file in the application data folder. */
export interface KeyValueStore {
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
  /**
   * Moves the file aside, as the host does with one it cannot parse, for
   * content the page cannot use: no later save writes over it, and the store
   * is empty from then on. Rejects when no copy could be kept.
   */
  setAside(reason: string): Promise<SetAsideReply>;
}

/**
 * Opens a store file such as "settings.json". A missing file gives an empty
 * store. A file that exists but cannot be read or parsed rejects: the host
 * has then moved it aside as "<name>.bak", so the user's data survives and
 * the next call starts with an empty store.
 */
// "failed to parse store settings.json: <why> (kept as settings.json.bak)"
const KEPT_AS = /^failed to (?:read|parse) store (.+?)(?:: (.*))? \(kept as ([^()]+)\)$/s;

/**
 * Where the host kept a store file it could not load, read from the text
 * `loadStore` rejected with; null for any other failure (one where no copy
 * could be kept included).
 */
export function storeSetAside(failure: unknown): SetAsideReply | null {
  const found = typeof failure === "string" ? KEPT_AS.exec(failure) : null;
  if (!found) return null;
  const [, file, reason, keptAs] = found;
  return { set_aside: { file, kept_as: keptAs, reason: reason ?? "it is not a JSON object" } };
}

// "failed to parse store settings.json: <why> (could not keep a copy: <why not>)"
const NOT_KEPT = /^failed to (?:read|parse) store .+ \(could not keep a copy: .*\)$/s;

/**
 * Whether `loadStore` rejected for a file it could neither load nor move
 * aside: the file is still in its place, and only the page's restraint
 * keeps a later save from writing over it.
 */
export function storeLeftInPlace(failure: unknown): boolean {
  return typeof failure === "string" && NOT_KEPT.test(failure);
}

export async function loadStore(path: string): Promise<KeyValueStore> {
  const rid = await invokeFacility<number>("plugin:store|load", { path });
  return {
    async get<T>(key: string) {
      const [value, exists] = await invokeFacility<[T, boolean]>("plugin:store|get", { rid, key });
      return exists ? value : undefined;
    },
    async set(key: string, value: unknown) {
      await invokeFacility("plugin:store|set", { rid, key, value });
    },
    delete(key: string) {
      return invokeFacility<boolean>("plugin:store|delete", { rid, key });
    },
    async save() {
      await invokeFacility("plugin:store|save", { rid });
    },
    setAside(reason: string) {
      return invokeFacility<SetAsideReply>("plugin:store|set_aside", { rid, reason });
    },
  };
}
