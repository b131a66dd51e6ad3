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
 * A store file the host could not load. The message is the host's text; the
 * host says whether it moved the file aside (`setAside`, where it was kept)
 * or could not, so the file is still in its place (`setAside` null) and only
 * the page's restraint keeps a later save from writing over it.
 */
export class StoreNotLoadedError extends Error {
  override name = "StoreNotLoadedError";

  constructor(
    message: string,
    readonly setAside: SetAsideReply | null,
  ) {
    super(message);
  }
}

/** What the host answers a load of a damaged store file with, in place of the store's id. */
type NotLoaded = { error: string } & (SetAsideReply | { left_in_place: { file: string; reason: string } });

/** Where the host kept a store file it could not load; null for any other failure (one where no copy could be kept included). */
export function storeSetAside(failure: unknown): SetAsideReply | null {
  return failure instanceof StoreNotLoadedError ? failure.setAside : null;
}

/**
 * Whether `loadStore` rejected for a file it could neither load nor move
 * aside: the file is still in its place, and only the page's restraint
 * keeps a later save from writing over it.
 */
export function storeLeftInPlace(failure: unknown): boolean {
  return failure instanceof StoreNotLoadedError && failure.setAside === null;
}

/**
 * Opens a store file such as "settings.json". A missing file gives an empty
 * store. A file that exists but cannot be read or parsed rejects with a
 * `StoreNotLoadedError`: the host has then moved it aside as "<name>.bak",
 * so the user's data survives and the next call starts with an empty store,
 * or, when it could not, left it untouched.
 */
export async function loadStore(path: string): Promise<KeyValueStore> {
  const loaded = await invokeFacility<number | NotLoaded>("plugin:store|load", { path });
  if (typeof loaded !== "number") {
    throw new StoreNotLoadedError(loaded.error, "set_aside" in loaded ? { set_aside: loaded.set_aside } : null);
  }
  const rid = loaded;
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
