import { beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "@/bridge/updater";

/** The shell's updater and process facilities: a scripted check, download and restart. */
const host = vi.hoisted(() => ({
  check: (): Promise<unknown> => Promise.resolve(null),
  download: async (_emit: (event: DownloadEvent) => void): Promise<unknown> => null,
  relaunch: vi.fn(async () => {}),
  calls: [] as string[],
}));
vi.mock("@/bridge/invoke", async () => {
  const { FakeChannel } = await import("@/test/fakeChannel");
  return {
    Channel: FakeChannel,
    invokeFacility: async (cmd: string, args: Record<string, unknown>) => {
      host.calls.push(cmd);
      if (cmd === "plugin:updater|check") return host.check();
      if (cmd === "plugin:updater|download_and_install") {
        const channel = args.onEvent as { onmessage: (event: DownloadEvent) => void };
        return host.download((event) => channel.onmessage(event));
      }
      throw `unexpected command ${cmd}`;
    },
  };
});
vi.mock("@/bridge", () => ({ relaunch: host.relaunch }));

import {
  type AvailableUpdate,
  checkForUpdates,
  classifyUpdateError,
  downloadPercent,
  installUpdate,
  type UpdateState,
  useUpdaterStore,
} from "./updateFlow";
import { Update } from "@/bridge/updater";

const offered = { rid: 3, currentVersion: "1.0.0", version: "1.0.1", date: null, body: "notes", rawJson: {} };

function offeredUpdate(): Update {
  return new Update(offered);
}

let stopRecording = () => {};

/** Every state the store passes through from now on, until the next test. */
function recordStates(): UpdateState[] {
  const states: UpdateState[] = [];
  stopRecording = useUpdaterStore.subscribe(({ state }) => void states.push(state));
  return states;
}

beforeEach(() => {
  stopRecording();
  useUpdaterStore.getState().reset();
  host.check = () => Promise.resolve(null);
  host.download = async () => null;
  host.relaunch.mockReset().mockResolvedValue(undefined);
  host.calls = [];
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("classifyUpdateError", () => {
  it.each<[unknown, string]>([
    // The shell updater's own texts.
    ["Signature verification failed: the installer was signed with the key 0A1B, not with the configured key 2C3D", "signature"],
    ["The signature could not be decoded, please check that it is a valid base64 string", "signature"],
    ["The updater pubkey is not a valid minisign public key: it is not valid base64", "signature"],
    ["network error: curl: Could not resolve host: updates.example.com", "network"],
    ["Could not fetch a valid release JSON from the remote: the response is not valid JSON", "network"],
    ["the platform `linux-x86_64` was not found in the response `platforms` object", "unknown"],
    ["failed to install the update: pkexec dpkg -i /tmp/x exited with status 126", "unknown"],
    // Signature words win over network words.
    ["network timeout while fetching the signature", "signature"],
    ["connection reset while verifying", "signature"],
    ["PUB-KEY missing", "signature"],
    ["bad pub key", "signature"],
    ["pub_key", "signature"],
    ["pubKey", "signature"],
    ["pub--key", "unknown"],
    ["Operation TIMEOUT", "network"],
    ["dns lookup failed", "network"],
    ["prefetch aborted", "network"],
    ["disconnection", "network"],
    ["CURL said no", "network"],
    ["", "unknown"],
    [new Error("request timeout"), "network"],
    [{ message: "invalid signature" }, "signature"],
    [undefined, "unknown"],
  ])("%j is %s", (thrown, kind) => {
    expect(classifyUpdateError(thrown).kind).toBe(kind);
  });

  it("keeps the failure's text as the message", () => {
    expect(classifyUpdateError(new Error("dns down"))).toEqual({ kind: "network", message: "dns down" });
    expect(classifyUpdateError(42)).toEqual({ kind: "unknown", message: "42" });
  });
});

describe("downloadPercent", () => {
  it.each<[number, number | null, number | null]>([
    [0, null, null],
    [5000, null, null],
    [5000, 0, null],
    [0, 200, 0],
    [50, 200, 25],
    [199, 200, 99],
    [1, 3, 33],
    [200, 200, 100],
    [350, 200, 100],
  ])("%d of %s is %s", (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });
});

describe("checkForUpdates", () => {
  it.each<[string, () => Promise<unknown>, boolean, UpdateState["kind"], string | null]>([
    ["an offer", () => Promise.resolve(offered), false, "available", null],
    ["nothing newer", () => Promise.resolve(null), true, "upToDate", null],
    ["a silent network failure", () => Promise.reject("network error: curl: Connection refused"), true, "idle", null],
    ["a manual network failure", () => Promise.reject("network error: curl: Connection refused"), false, "error", "network"],
    ["a silent signature failure", () => Promise.reject("The signature could not be decoded"), true, "error", "signature"],
    ["a manual unknown failure", () => Promise.reject("invalid value for `pub_date`: `x` is not an RFC 3339 date-time"), false, "error", "unknown"],
  ])("%s", async (_case, answer, silent, kind, errorKind) => {
    host.check = answer;
    const states = recordStates();
    await checkForUpdates({ silent });
    expect(states[0]).toEqual({ kind: "checking" });
    const state = useUpdaterStore.getState().state;
    expect(state.kind).toBe(kind);
    if (state.kind === "error") expect(state.error.kind).toBe(errorKind);
    if (state.kind === "available") expect(state.update).toMatchObject({ version: "1.0.1", body: "notes" });
  });

  it("logs network failures as warnings and the rest as errors", async () => {
    host.check = () => Promise.reject("network error: curl: Timeout was reached");
    await checkForUpdates({ silent: true });
    expect(console.warn).toHaveBeenCalledWith("[updater] network error:", "network error: curl: Timeout was reached");
    host.check = () => Promise.reject("something else");
    await checkForUpdates();
    expect(console.error).toHaveBeenCalledWith("[updater] check failed:", { kind: "unknown", message: "something else" });
  });

  it.each<UpdateState>([
    { kind: "checking" },
    { kind: "available", update: { version: "1.0.1" } },
    { kind: "downloading", update: { version: "1.0.1" }, downloaded: 10, total: 100 },
    { kind: "installing", update: { version: "1.0.1" } },
  ])("is ignored from $kind", async (state) => {
    useUpdaterStore.getState().setState(state);
    await checkForUpdates();
    expect(host.calls).toEqual([]);
    expect(useUpdaterStore.getState().state).toBe(state);
  });

  it.each<UpdateState>([{ kind: "upToDate" }, { kind: "error", error: { kind: "network", message: "x" } }])(
    "runs again from $kind",
    async (state) => {
      useUpdaterStore.getState().setState(state);
      host.check = () => Promise.resolve(offered);
      await checkForUpdates();
      expect(useUpdaterStore.getState().state.kind).toBe("available");
    },
  );
});

describe("installUpdate", () => {
  it("shows the progress of the download, then installs and restarts", async () => {
    host.download = async (emit) => {
      emit({ event: "Started", data: { contentLength: 1000 } });
      emit({ event: "Progress", data: { chunkLength: 400 } });
      emit({ event: "Progress", data: { chunkLength: 700 } });
      emit({ event: "Finished" });
      expect(host.relaunch).not.toHaveBeenCalled();
      return null;
    };
    const update = offeredUpdate();
    const states = recordStates();
    await installUpdate(update);

    expect(states).toEqual([
      { kind: "downloading", update, downloaded: 0, total: null },
      { kind: "downloading", update, downloaded: 0, total: 1000 },
      { kind: "downloading", update, downloaded: 400, total: 1000 },
      { kind: "downloading", update, downloaded: 1100, total: 1000 },
      { kind: "installing", update },
    ]);
    expect(host.calls).toEqual(["plugin:updater|download_and_install"]);
    expect(host.relaunch).toHaveBeenCalledTimes(1);
  });

  it("keeps the total unknown when the start event has none", async () => {
    host.download = async (emit) => {
      emit({ event: "Started", data: {} });
      emit({ event: "Progress", data: { chunkLength: 64 } });
      expect(useUpdaterStore.getState().state).toMatchObject({ downloaded: 64, total: null });
      return null;
    };
    await installUpdate(offeredUpdate());
  });

  it.each<[string, () => void, UpdateState["kind"], string]>([
    [
      "a download signed with another key",
      () => (host.download = () => Promise.reject("Signature verification failed: the installer does not match its signature")),
      "error",
      "signature",
    ],
    ["a dropped connection", () => (host.download = () => Promise.reject("network error: curl: Recv failure")), "error", "network"],
    ["a failed restart", () => host.relaunch.mockRejectedValue("could not restart"), "error", "unknown"],
  ])("shows and throws %s", async (_case, arrange, kind, errorKind) => {
    arrange();
    const failure = installUpdate(offeredUpdate());
    await expect(failure).rejects.toMatchObject({ kind: errorKind });
    expect(useUpdaterStore.getState().state).toMatchObject({ kind, error: { kind: errorKind } });
    expect(console.error).toHaveBeenCalledWith("[updater] install failed:", expect.objectContaining({ kind: errorKind }));
  });

  it("never restarts after a failed download", async () => {
    host.download = () => Promise.reject("Signature verification failed: the installer does not match its signature");
    await installUpdate(offeredUpdate()).catch(() => {});
    expect(host.relaunch).not.toHaveBeenCalled();
  });

  it("refuses a record without the host's handle", async () => {
    const bare: AvailableUpdate = { version: "1.0.1" };
    await expect(installUpdate(bare)).rejects.toMatchObject({ kind: "unknown" });
    expect(host.calls).toEqual([]);
  });

  it.each<UpdateState>([
    { kind: "checking" },
    { kind: "downloading", update: { version: "1.0.1" }, downloaded: 0, total: null },
    { kind: "installing", update: { version: "1.0.1" } },
  ])("does nothing while $kind", async (state) => {
    useUpdaterStore.getState().setState(state);
    await installUpdate(offeredUpdate());
    expect(host.calls).toEqual([]);
    expect(useUpdaterStore.getState().state).toBe(state);
  });
});
