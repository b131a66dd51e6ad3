import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JobRequest } from "./jobMessages";
import { keptWorkers } from "./keptWorkers";
import { inWorker } from "./workerJob";

/** A stand-in worker: it keeps what it is sent, and speaks or stops when the case says so. */
class FakeWorker {
  static made: FakeWorker[] = [];
  static refuse = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  received: unknown[] = [];
  moved: number[] = [];
  terminated = false;
  constructor() {
    if (FakeWorker.refuse) throw new Error("no workers here");
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown, transfer: Transferable[] = []) {
    this.received.push(structuredClone(message, { transfer }));
    this.moved.push(transfer.length);
  }
  terminate() {
    this.terminated = true;
  }
  say(data: unknown) {
    this.onmessage?.({ data });
  }
  stop(message = "out of memory") {
    this.onerror?.({ message, preventDefault() {} });
  }
  /** The ids of the kept worker's jobs, in the order it got them. */
  ids() {
    return this.received.map((request) => (request as JobRequest<unknown>).id);
  }
  /** Answers a kept worker's job with its own input doubled. */
  finish(id: number) {
    const request = this.received.find((r) => (r as JobRequest<number>).id === id) as JobRequest<number>;
    this.say({ id, ok: true, result: request.job * 2 });
  }
}

class Cancelled extends Error {}
const start = () => new FakeWorker() as unknown as Worker;
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  FakeWorker.made = [];
  FakeWorker.refuse = false;
  vi.stubGlobal("Worker", FakeWorker);
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

describe("inWorker: one job in a worker of its own", () => {
  interface Case {
    refuse?: boolean;
    cancelFirst?: boolean;
    pieces?: boolean;
    /** What the worker (and the user) do once the job is sent. */
    act?: (worker: FakeWorker, cancel: AbortController) => void;
    outcome: { result: unknown } | { error: unknown };
    workers: number;
  }
  const cases: [string, Case][] = [
    ["the worker's reply is the result", { act: (w) => w.say("from the worker"), outcome: { result: "from the worker" }, workers: 1 }],
    ["no worker starts: the page works", { refuse: true, outcome: { result: "on the page" }, workers: 0 }],
    ["the worker stops: the page works", { act: (w) => w.stop(), outcome: { result: "on the page" }, workers: 1 }],
    [
      "a cancel ends the worker at once, and its late reply is not taken",
      { act: (w, c) => (c.abort(), w.say("late"), w.stop()), outcome: { error: Cancelled }, workers: 1 },
    ],
    ["a job cancelled before it starts starts no worker", { cancelFirst: true, outcome: { error: Cancelled }, workers: 0 }],
    [
      "the pieces of a reply, gathered until the whole has come",
      { pieces: true, act: (w) => ["a", "b", "end", "after"].forEach((piece) => w.say(piece)), outcome: { result: "a b" }, workers: 1 },
    ],
    ["a piece refused fails the job", { pieces: true, act: (w) => w.say("bad"), outcome: { error: "a bad piece" }, workers: 1 }],
  ];

  it.each(cases)("%s", async (_name, { refuse, cancelFirst, pieces, act, outcome, workers }) => {
    FakeWorker.refuse = refuse ?? false;
    const cancel = new AbortController();
    if (cancelFirst) cancel.abort();
    const running = inWorker<string, string, string>({
      start,
      input: "job",
      here: (input) => (input === "job" ? "on the page" : "?"),
      label: "test",
      signal: cancel.signal,
      cancelled: () => new Cancelled(),
      ...(pieces && {
        pieces: {
          first: "",
          add: (soFar, piece) => {
            if (piece === "bad") throw new Error("a bad piece");
            return piece === "end" ? { soFar, whole: true } : { soFar: `${soFar} ${piece}`.trim(), whole: false };
          },
        },
      }),
    });
    const [worker] = FakeWorker.made;
    if (worker) act?.(worker, cancel);
    if ("result" in outcome) await expect(running).resolves.toBe(outcome.result);
    else if (typeof outcome.error === "string") await expect(running).rejects.toThrow(outcome.error);
    else await expect(running).rejects.toBeInstanceOf(outcome.error);
    expect(FakeWorker.made).toHaveLength(workers);
    // Whatever the end, no worker is left running.
    expect(FakeWorker.made.every((made) => made.terminated)).toBe(true);
    if (worker) expect(worker.received).toEqual(["job"]);
  });

  it("works on the page where there are no workers at all", async () => {
    vi.stubGlobal("Worker", undefined);
    await expect(inWorker({ start, input: 2, here: (n: number) => n + 1, label: "test" })).resolves.toBe(3);
  });
});

describe("keptWorkers: workers kept for many jobs", () => {
  const onPage = (n: number) => async () => -n;
  const pool = (options: { workers?: number; jobsEach?: number; onReady?: () => void } = {}) =>
    keptWorkers<number>({ start, label: "test", cancelled: () => new Cancelled(), ...options });

  it("hands each worker as many jobs as it holds at once, and the rest as workers come free", async () => {
    const workers = pool({ workers: 2, jobsEach: 1 });
    const jobs = [1, 2, 3].map((n) => workers.run(n, onPage(n)));
    expect(FakeWorker.made.map((w) => w.ids())).toEqual([[1], [2]]);
    FakeWorker.made[1].finish(2);
    expect(FakeWorker.made.map((w) => w.ids())).toEqual([[1], [2, 3]]);
    FakeWorker.made[0].finish(1);
    FakeWorker.made[1].finish(3);
    expect(await Promise.all(jobs)).toEqual([2, 4, 6]);
    expect(FakeWorker.made).toHaveLength(2);
  });

  it.each([
    ["no worker starts", (_w: FakeWorker) => {}, true],
    ["the worker stops before it says it is ready", (w: FakeWorker) => w.stop(), false],
  ])("%s: the page takes over the jobs in hand and waiting, and every later one", async (_name, act, refuse) => {
    FakeWorker.refuse = refuse;
    const workers = pool({ jobsEach: 1 });
    const jobs = [1, 2].map((n) => workers.run(n, onPage(n)));
    if (!refuse) act(FakeWorker.made[0]);
    expect(await Promise.all(jobs)).toEqual([-1, -2]);
    FakeWorker.refuse = false;
    await expect(workers.run(3, onPage(3))).resolves.toBe(-3);
    expect(FakeWorker.made.length).toBeLessThanOrEqual(1);
    expect(console.warn).toHaveBeenCalledWith(expect.stringContaining("[test]"), expect.anything());
  });

  it("a worker that said it is ready and then stops fails its jobs; the next job starts a fresh one", async () => {
    const onReady = vi.fn();
    const workers = pool({ onReady });
    const jobs = [1, 2].map((n) => workers.run(n, onPage(n)));
    const [first] = FakeWorker.made;
    first.say({ ready: true });
    expect(onReady).toHaveBeenCalledTimes(1);
    first.stop("the library ran out of memory");
    for (const job of jobs) await expect(job).rejects.toThrow("the library ran out of memory");
    const next = workers.run(3, onPage(3));
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1].finish(3);
    await expect(next).resolves.toBe(6);
  });

  it("a job the worker could not do fails with the worker's message, and the worker goes on", async () => {
    const workers = pool();
    const failing = workers.run(1, onPage(1));
    const next = workers.run(2, onPage(2));
    const [worker] = FakeWorker.made;
    worker.say({ id: 1, ok: false, message: "not a PNG" });
    worker.finish(2);
    await expect(failing).rejects.toThrow("not a PNG");
    await expect(next).resolves.toBe(4);
  });

  it("a cancel in hand ends the worker; its other jobs start again, in order, on a fresh one, and the ended one's late replies are not taken", async () => {
    const workers = pool();
    const cancel = new AbortController();
    const cancelled = workers.run(1, onPage(1), cancel.signal);
    const kept = [2, 3].map((n) => workers.run(n, onPage(n)));
    const [first] = FakeWorker.made;
    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    expect(first.terminated).toBe(true);
    const fresh = FakeWorker.made[1];
    expect(fresh.ids()).toEqual([2, 3]);
    first.say({ id: 2, ok: false, message: "late" });
    first.stop();
    fresh.finish(2);
    fresh.finish(3);
    expect(await Promise.all(kept)).toEqual([4, 6]);
  });

  it("a cancel of a waiting job takes it out of the line and ends no worker; a job cancelled before it is run starts none", async () => {
    const workers = pool({ jobsEach: 1 });
    const cancel = new AbortController();
    const busy = workers.run(1, onPage(1));
    const waiting = workers.run(2, onPage(2), cancel.signal);
    cancel.abort();
    await expect(waiting).rejects.toBeInstanceOf(Cancelled);
    await expect(workers.run(3, onPage(3), cancel.signal)).rejects.toBeInstanceOf(Cancelled);
    const [worker] = FakeWorker.made;
    worker.finish(1);
    await expect(busy).resolves.toBe(2);
    expect([worker.terminated, worker.ids(), FakeWorker.made.length]).toEqual([false, [1], 1]);
  });

  it("a job cancelled while the page works on it fails at once", async () => {
    FakeWorker.refuse = true;
    const workers = pool();
    const cancel = new AbortController();
    const running = workers.run(1, () => new Promise<number>(() => {}), cancel.signal);
    cancel.abort();
    await expect(running).rejects.toBeInstanceOf(Cancelled);
  });

  it("ends a worker left without work for a while, and starts a fresh one for the next job", async () => {
    vi.useFakeTimers();
    try {
      const workers = keptWorkers<number>({ start, label: "test", cancelled: () => new Cancelled(), idleMs: 1000 });
      const first = workers.run(1, onPage(1));
      FakeWorker.made[0].finish(1);
      await expect(first).resolves.toBe(2);
      vi.advanceTimersByTime(500);
      const second = workers.run(2, onPage(2));
      vi.advanceTimersByTime(1000);
      expect(FakeWorker.made[0].terminated).toBe(false);
      FakeWorker.made[0].finish(2);
      await expect(second).resolves.toBe(4);
      vi.advanceTimersByTime(1000);
      expect(FakeWorker.made[0].terminated).toBe(true);
      const third = workers.run(3, onPage(3));
      FakeWorker.made[1].finish(3);
      await expect(third).resolves.toBe(6);
    } finally {
      vi.useRealTimers();
    }
  });

  it("moves what `send` names at every post, so a job posted again carries its data whole", async () => {
    const bytes = Uint8Array.of(7, 8);
    const workers = keptWorkers<{ n: number; bytes: Uint8Array }>({
      start,
      label: "test",
      cancelled: () => new Cancelled(),
      send: (job) => {
        const copy = job.bytes.slice();
        return [{ ...job, bytes: copy }, [copy.buffer]];
      },
    });
    const cancel = new AbortController();
    const cancelled = workers.run({ n: 1, bytes }, async () => 0, cancel.signal);
    void workers.run({ n: 2, bytes }, async () => 0);
    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    await settled();
    const [first, fresh] = FakeWorker.made;
    expect([first.moved, fresh.moved]).toEqual([[1, 1], [1]]);
    const job = (fresh.received[0] as JobRequest<{ bytes: Uint8Array }>).job;
    expect([Array.from(job.bytes), Array.from(bytes)]).toEqual([[7, 8], [7, 8]]);
  });
});
