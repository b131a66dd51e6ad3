import { Channel, invokeFacility } from "./invoke";

/** What the shell's updater reports while it downloads an installer. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** The record `plugin:updater|check` answers with when the feed offers a newer version. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson: Record<string, unknown>;
}

/**
 * An update the feed offers. `rid` is the host's handle for it; once an
 * installation has succeeded or failed the handle is spent, and only a new
 * check gives another.
 */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  /** The feed's publication time ("pub_date"), when it gives one. */
  readonly date: string | null;
  /** The release notes, when the feed gives them. */
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date ?? null;
    this.body = metadata.body ?? null;
    this.rawJson = metadata.rawJson;
  }

  /** Downloads the installer; resolves once its signature has been verified. */
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgress("plugin:updater|download", this.rid, onEvent);
  }

  /** Installs a downloaded update. */
  async install(): Promise<void> {
    await invokeFacility("plugin:updater|install", { rid: this.rid });
  }

  /** Downloads, verifies and installs in one call. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgress("plugin:updater|download_and_install", this.rid, onEvent);
  }
}

async function withProgress(cmd: string, rid: number, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invokeFacility(cmd, { rid, onEvent: channel });
  } finally {
    // An event still on its way after the answer must not revive a finished download.
    channel.close();
  }
}

/** Asks the feed for a newer version than the running one; null when there is none. */
export async function check(): Promise<Update | null> {
  const metadata = await invokeFacility<UpdateMetadata | null>("plugin:updater|check", {});
  return metadata ? new Update(metadata) : null;
}
