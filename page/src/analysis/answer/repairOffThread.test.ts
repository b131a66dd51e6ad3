import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { repairOffThread } from "./repairOffThread";

// A stand-in for the browser's Worker: it records what the page asks of it
// and answers, fails or stays silent as the case needs.
class FakeWorker {
  static made: FakeWorker[] = [];
  static behaviour: "answer" | "fail to load" | "silent" = "answer";
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  sent: unknown[] = [];
  terminated = false;

  constructor() {
    FakeWorker.made.push(this);
  }

  postMessage(text: string) {
    this.sent.push(text);
    queueMicrotask(() => {
      if (FakeWorker.behaviour === "answer") this.onmessage?.({ data: { repaired: `worker:${text}` } });
      if (FakeWorker.behaviour === "fail to load") this.onerror?.({ message: "refused", preventDefault() {} });
    });
  }

  terminate() {
    this.terminated = true;
  }
}

describe("repairOffThread", () => {
  beforeEach(() => {
    FakeWorker.made = [];
    vi.stubGlobal("Worker", FakeWorker);
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.unstubAllGlobals());

  it("takes the worker's repair and ends the worker", async () => {
    FakeWorker.behaviour = "answer";
    await expect(repairOffThread("[1,")).resolves.toBe("worker:[1,");
    expect(FakeWorker.made).toHaveLength(1);
    expect(FakeWorker.made[0].terminated).toBe(true);
  });

  it("repairs on the page when the worker cannot load", async () => {
    FakeWorker.behaviour = "fail to load";
    await expect(repairOffThread("[1,")).resolves.toBe("[1]");
    await expect(repairOffThread("}{")).resolves.toBeNull();
  });

  it("ends the worker at once on a cancel", async () => {
    FakeWorker.behaviour = "silent";
    const controller = new AbortController();
    const repairing = repairOffThread("[1,", controller.signal);
    controller.abort();
    await expect(repairing).rejects.toMatchObject({ name: "AbortError" });
    expect(FakeWorker.made[0].terminated).toBe(true);
  });

  it("starts no worker for a run already cancelled", async () => {
    await expect(repairOffThread("[1,", AbortSignal.abort())).rejects.toMatchObject({ name: "AbortError" });
    expect(FakeWorker.made).toHaveLength(0);
  });
});
