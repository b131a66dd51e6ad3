import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { WorkerJob, WorkerReply, WorkerRequest } from "./workerClient";

/** A stand-in output worker: it keeps what it was sent and answers when the test says so. */
class FakeWorker {
  static made: FakeWorker[] = [];
  static refuse = false;
  onmessage: ((event: MessageEvent<WorkerReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  /** Each job as the worker got it, under its id. */
  received: (WorkerJob & { id: number })[] = [];
  /** How many buffers each message moved rather than copied. */
  moved: number[] = [];
  terminated = false;

  constructor() {
    if (FakeWorker.refuse) throw new Error("no workers here");
    FakeWorker.made.push(this);
  }
  postMessage(request: WorkerRequest, transfer: Transferable[] = []) {
    // As a real worker gets it: moved buffers leave the sender empty.
    const { id, job } = structuredClone(request, { transfer });
    this.received.push({ id, ...job });
    this.moved.push(transfer.length);
  }
  terminate() {
    this.terminated = true;
  }
  answer(reply: WorkerReply) {
    this.onmessage?.({ data: reply } as MessageEvent<WorkerReply>);
  }
  /** Starts and finishes every job it holds, each with its own id as the result. */
  finishAll() {
    this.answer({ ready: true });
    for (const { id } of this.received) this.answer({ id, ok: true, result: { value: `done ${id}` } });
  }
}

const header = { type: "image/png", width: 1, height: 1 } as never;
const logoJob = (byte: number) => ({ kind: "logo" as const, bytes: new Uint8Array([byte]), header });

async function loadClient() {
  vi.resetModules();
  return import("./workerClient");
}

beforeEach(() => {
  FakeWorker.made = [];
  FakeWorker.refuse = false;
  vi.stubGlobal("Worker", FakeWorker);
});
afterEach(() => vi.unstubAllGlobals());

describe("runOffThread's cancel", () => {
  it("fails only the cancelled job; the others finish on a fresh worker", async () => {
    const { runOffThread, Cancelled } = await loadClient();
    const onPage = vi.fn();
    const cancel = new AbortController();
    const cancelled = runOffThread(logoJob(1), onPage, cancel.signal);
    const kept = runOffThread(logoJob(2), onPage);
    const alsoKept = runOffThread(logoJob(3), onPage, new AbortController().signal);
    const [first] = FakeWorker.made;
    first.answer({ ready: true });

    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    expect(first.terminated).toBe(true);
    expect(FakeWorker.made).toHaveLength(2);
    const fresh = FakeWorker.made[1];
    expect(fresh.received.map((r) => r.kind === "logo" && r.bytes[0])).toEqual([2, 3]);

    // The ended worker's late answers are not taken for the fresh one's.
    first.answer({ id: fresh.received[0].id, ok: false, message: "late" });
    fresh.finishAll();
    expect(await kept).toBe(`done ${fresh.received[0].id}`);
    expect(await alsoKept).toBe(`done ${fresh.received[1].id}`);
    expect(onPage).not.toHaveBeenCalled();
  });

  it("starts no worker for nothing once the only job is cancelled", async () => {
    const { runOffThread, Cancelled } = await loadClient();
    const cancel = new AbortController();
    const cancelled = runOffThread(logoJob(1), vi.fn(), cancel.signal);
    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    expect(FakeWorker.made).toHaveLength(1);

    const next = runOffThread(logoJob(2), vi.fn());
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1].finishAll();
    await expect(next).resolves.toMatch(/^done /);
  });

  it("hands the others to the page when no fresh worker can start", async () => {
    const { runOffThread, Cancelled } = await loadClient();
    const cancel = new AbortController();
    const cancelled = runOffThread(logoJob(1), vi.fn(), cancel.signal);
    const kept = runOffThread(logoJob(2), async () => "on the page" as never);
    FakeWorker.refuse = true;
    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    await expect(kept).resolves.toBe("on the page");
  });

  it("still fails every job in hand when a running worker breaks down", async () => {
    const { runOffThread } = await loadClient();
    const one = runOffThread(logoJob(1), vi.fn());
    const two = runOffThread(logoJob(2), vi.fn());
    const [running] = FakeWorker.made;
    running.answer({ ready: true });
    running.onerror?.({ message: "out of memory", preventDefault() {} } as ErrorEvent);
    await expect(one).rejects.toThrow("out of memory");
    await expect(two).rejects.toThrow("out of memory");
  });
});

describe("the output worker left idle", () => {
  it("ends only after a full idle wait since its last job, and the next job starts a fresh one", async () => {
    vi.useFakeTimers();
    try {
      const { runOffThread, OUTPUT_IDLE_MS } = await loadClient();
      const answerLast = (worker: FakeWorker) => worker.answer({ id: worker.received.at(-1)!.id, ok: true, result: { value: "done" } });
      const prepared = runOffThread({ kind: "prepare", format: "pdf" }, vi.fn());
      const [worker] = FakeWorker.made;
      worker.answer({ ready: true });
      answerLast(worker);
      await prepared;
      // A document asked for before the wait is over keeps the worker, and the wait starts again after it.
      vi.advanceTimersByTime(OUTPUT_IDLE_MS - 1);
      const logo = runOffThread(logoJob(1), vi.fn());
      vi.advanceTimersByTime(OUTPUT_IDLE_MS);
      expect(worker.terminated).toBe(false);
      answerLast(worker);
      await logo;
      vi.advanceTimersByTime(OUTPUT_IDLE_MS - 1);
      expect(worker.terminated).toBe(false);
      vi.advanceTimersByTime(1);
      expect(worker.terminated).toBe(true);

      const next = runOffThread(logoJob(2), vi.fn());
      expect(FakeWorker.made).toHaveLength(2);
      FakeWorker.made[1].finishAll();
      await expect(next).resolves.toMatch(/^done /);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("a compose job's pictures", () => {
  it("move to the worker as copies, so the page keeps its own and a job posted again after a cancel carries them whole", async () => {
    const { runOffThread, Cancelled } = await loadClient();
    const picture = new Uint8Array([137, 80, 78, 71]);
    const input = { title: "", chapters: [], images: { img_0001: { width: 1, height: 1, plainRgb: true, bytes: picture } }, templateSettings: {} as never, outputLanguage: "ja" as const };
    const cancel = new AbortController();
    const cancelled = runOffThread(logoJob(1), vi.fn(), cancel.signal);
    const kept = runOffThread({ kind: "compose", format: "pdf", input }, vi.fn());
    const [first] = FakeWorker.made;
    first.answer({ ready: true });
    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    const fresh = FakeWorker.made[1];
    for (const worker of [first, fresh]) {
      const at = worker.received.findIndex((r) => r.kind === "compose");
      const sent = worker.received[at];
      expect(sent.kind === "compose" && Array.from(sent.input.images.img_0001.bytes!)).toEqual([137, 80, 78, 71]);
      expect(worker.moved[at]).toBe(1);
    }
    expect(Array.from(picture)).toEqual([137, 80, 78, 71]);
    fresh.finishAll();
    await expect(kept).resolves.toMatch(/^done /);
  });
});

describe("the phases a worker marks", () => {
  it("land on the window's timeline with the reply that carries them, at their own lengths", async () => {
    const { runOffThread } = await loadClient();
    performance.clearMeasures();
    const job = runOffThread(logoJob(1), vi.fn());
    const [worker] = FakeWorker.made;
    worker.answer({ ready: true });
    worker.answer({ id: worker.received[0].id, ok: true, result: { value: "done", marks: [{ name: "compose:layout", ms: 42 }] } });
    await expect(job).resolves.toBe("done");
    expect(performance.getEntriesByName("compose:layout").map((m) => m.duration)).toEqual([42]);
    expect(performance.getEntriesByName("compose:worker start")).toHaveLength(1);
  });
});
