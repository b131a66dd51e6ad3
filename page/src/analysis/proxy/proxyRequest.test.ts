import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MediaFile } from "@/bridge";
import type { HostBridge } from "@/bridge/host";
import { proxyUrl, sendProxyRequest } from "./proxyRequest";
import { isRetryableError } from "./retry";

// A host whose requests never get an answer until they are cancelled; a
// body's progress goes to `progress`.
function installSilentHost() {
  const cancelled: number[] = [];
  const fetched: unknown[] = [];
  const waiting = new Map<number, (reason: unknown) => void>();
  const listeners: ((message: unknown) => void)[] = [];
  const progress = (sent: number, total: number) => listeners.forEach((listener) => listener({ sent, total }));
  const bridge: HostBridge = {
    invoke: (cmd, args) => {
      const { requestId } = (args ?? {}) as { requestId: number };
      if (cmd === "plugin:http|fetch") {
        fetched.push(args);
        return Promise.resolve(1);
      }
      if (cmd === "plugin:http|fetch_send") return new Promise((_, reject) => waiting.set(requestId, reject));
      if (cmd === "plugin:http|fetch_cancel") {
        cancelled.push(requestId);
        waiting.get(requestId)?.("Request canceled");
        return Promise.resolve(null);
      }
      return Promise.reject(`unexpected ${cmd}`);
    },
    channel: (onmessage) => {
      if (onmessage) listeners.push(onmessage);
      return { id: 0, toJSON: () => ({ $channel: 0 }), close: () => {} };
    },
    listen: () => () => {},
    mediaBase: "",
  };
  window.__qvHost = bridge;
  return { cancelled, fetched, progress };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const send = (signal?: AbortSignal) =>
  sendProxyRequest({ label: "Gemini API", timeoutMs: 600_000, signal }, proxyUrl("https://proxy", "/x"), { method: "POST", headers: {} }, (r) => r.text());

describe("sendProxyRequest time limit", () => {
  it("ends a request that gets no answer with a retryable, worded failure and cancels it on the host", async () => {
    const host = installSilentHost();
    const failure = send().catch((reason: unknown) => reason);
    await vi.advanceTimersByTimeAsync(1);
    // The host's own silence limit must not end the wait first.
    expect(host.fetched).toMatchObject([{ answerWaitMs: 600_000 }]);
    await vi.advanceTimersByTimeAsync(599_998);
    expect(host.cancelled).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const reason = await failure;
    expect(reason).toBeInstanceOf(TypeError);
    expect(reason).toMatchObject({ message: "Gemini API: 600 秒以内に応答がありませんでした" });
    expect(isRetryableError(reason)).toBe(true);
    expect(host.cancelled).toEqual([1]);
  });

  it("lets a file body take as long as the line needs and counts from its last byte", async () => {
    const host = installSilentHost();
    const upload = sendProxyRequest(
      { label: "Gemini File API (upload)", timeoutMs: 60_000 },
      "https://upload.example.com/u",
      { method: "PUT", headers: {}, body: new MediaFile("/media/s/light_video.mp4") },
      (r) => r.text(),
    ).catch((reason: unknown) => reason);
    await vi.advanceTimersByTimeAsync(1);
    for (let sent = 1; sent < 10; ++sent) {
      host.progress(sent, 10);
      await vi.advanceTimersByTimeAsync(59_000);
    }
    expect(host.cancelled).toEqual([]);
    host.progress(10, 10);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(host.cancelled).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await upload).toMatchObject({ message: "Gemini File API (upload): 60 秒以内に応答がありませんでした" });
    expect(host.cancelled).toEqual([1]);
  });

  it("leaves the run's own cancellation as the HTTP client reports it", async () => {
    installSilentHost();
    const controller = new AbortController();
    const failure = send(controller.signal).catch((reason: unknown) => reason);
    await vi.advanceTimersByTimeAsync(1000);
    controller.abort();
    expect(await failure).toBe("Request canceled");
    expect(vi.getTimerCount()).toBe(0);
  });

});
