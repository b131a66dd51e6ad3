import { beforeEach, describe, expect, it, vi } from "vitest";

/** The host's updater facility as the page sees it: commands, and channels that it feeds while a command runs. */
const host = vi.hoisted(() => ({
  invoke: vi.fn<(cmd: string, args: Record<string, unknown>) => Promise<unknown>>(),
  closed: [] as number[],
}));
vi.mock("./invoke", () => {
  let nextId = 1;
  class Channel<T> {
    readonly id = nextId++;
    constructor(public onmessage: (message: T) => void = () => {}) {}
    toJSON() {
      return { $channel: this.id };
    }
    close() {
      host.closed.push(this.id);
    }
  }
  return { invokeFacility: host.invoke, Channel };
});

import { check, type DownloadEvent, Update } from "./updater";

const metadata = {
  rid: 7,
  currentVersion: "1.0.0",
  version: "1.0.1",
  date: "2026-05-01T09:00:00Z",
  body: "Fixes",
  rawJson: { version: "1.0.1" },
};

beforeEach(() => {
  host.invoke.mockReset();
  host.closed = [];
});

describe("check", () => {
  it("wraps the offered release and asks with no options", async () => {
    host.invoke.mockResolvedValue(metadata);
    const update = await check();
    expect(host.invoke).toHaveBeenCalledWith("plugin:updater|check", {});
    expect(update).toBeInstanceOf(Update);
    expect(update).toMatchObject({ rid: 7, version: "1.0.1", date: "2026-05-01T09:00:00Z", body: "Fixes" });
  });

  it("answers null when the feed offers nothing newer, and passes failures on unchanged", async () => {
    host.invoke.mockResolvedValueOnce(null);
    expect(await check()).toBeNull();
    host.invoke.mockRejectedValueOnce("network error: curl: Could not connect to server");
    await expect(check()).rejects.toBe("network error: curl: Could not connect to server");
  });
});

describe("download and install", () => {
  it.each([
    ["downloadAndInstall", "plugin:updater|download_and_install"],
    ["download", "plugin:updater|download"],
  ] as const)("%s streams the host's events to the callback and closes the channel after", async (method, cmd) => {
    const seen: DownloadEvent[] = [];
    host.invoke.mockImplementation(async (_cmd, args) => {
      const channel = args.onEvent as { id: number; onmessage: (message: DownloadEvent) => void };
      channel.onmessage({ event: "Started", data: { contentLength: 10 } });
      channel.onmessage({ event: "Progress", data: { chunkLength: 10 } });
      channel.onmessage({ event: "Finished" });
      expect(host.closed).not.toContain(channel.id);
      return null;
    });
    await new Update(metadata)[method]((event) => seen.push(event));

    expect(host.invoke).toHaveBeenCalledWith(cmd, { rid: 7, onEvent: expect.anything() });
    const sent = host.invoke.mock.calls[0][1].onEvent as { id: number; toJSON(): unknown };
    expect(JSON.parse(JSON.stringify({ onEvent: sent }))).toEqual({ onEvent: { $channel: sent.id } });
    expect(seen.map((event) => event.event)).toEqual(["Started", "Progress", "Finished"]);
    expect(host.closed).toEqual([sent.id]);
  });

  it("closes the channel when the host refuses, and install names the same handle", async () => {
    host.invoke.mockRejectedValueOnce("Signature verification failed: the installer does not match its signature");
    const update = new Update(metadata);
    await expect(update.downloadAndInstall()).rejects.toMatch(/^Signature verification failed/);
    expect(host.closed).toHaveLength(1);

    host.invoke.mockResolvedValueOnce(null);
    await update.install();
    expect(host.invoke).toHaveBeenLastCalledWith("plugin:updater|install", { rid: 7 });
  });
});
