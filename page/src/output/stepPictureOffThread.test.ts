import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JobReply, JobRequest } from "@/workers/jobMessages";
import type { StepPictureJob, StepPictureResult } from "./stepPictureOffThread";

type StepPictureReply = JobReply<StepPictureResult>;

const page = vi.hoisted(() => ({ render: vi.fn(), runOffThread: vi.fn() }));
vi.mock("@/annotation/stepImageRenderer", async (original) => ({
  ...(await original<typeof import("@/annotation/stepImageRenderer")>()),
  renderStepImagePixels: page.render,
}));
vi.mock("./workerClient", async (original) => ({
  ...(await original<typeof import("./workerClient")>()),
  runOffThread: page.runOffThread,
}));

/** A stand-in picture worker: it keeps the jobs it was sent and answers when the test says so. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<StepPictureReply>) => void) | null = null;
  onerror: ((event: Partial<ErrorEvent>) => void) | null = null;
  received: (StepPictureJob & { id: number })[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(request: JobRequest<StepPictureJob>, transfer: Transferable[] = []) {
    const { id, job } = structuredClone(request, { transfer });
    this.received.push({ id, ...job });
  }
  terminate() {
    this.terminated = true;
  }
  /** Answers its latest job with a picture of the job's first byte. */
  draw() {
    const { id, png } = this.received.at(-1)!;
    this.onmessage?.({ data: { id, ok: true, result: { picture: Uint8Array.of(png[0], 0xd) } } } as MessageEvent<StepPictureReply>);
  }
}

const crop = { x: 0, y: 0, width: 0.5, height: 0.5 };
const file = (byte: number) => Uint8Array.of(byte, 1, 2);
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

async function loadPool() {
  vi.resetModules();
  return import("./stepPictureOffThread");
}

beforeEach(() => {
  vi.clearAllMocks();
  FakeWorker.made = [];
  vi.stubGlobal("Worker", FakeWorker);
  vi.stubGlobal("OffscreenCanvas", class {});
  vi.stubGlobal("createImageBitmap", () => {});
  // The page's own path: a one-pixel drawing, written by the output worker's stand-in.
  page.render.mockResolvedValue({ width: 1, height: 1, data: Uint8ClampedArray.of(9, 9, 9, 255) });
  page.runOffThread.mockImplementation(async () => Uint8Array.of(0xa0));
});
afterEach(() => vi.unstubAllGlobals());

describe("drawStepPicturePng", () => {
  it("draws as many pictures side by side as it has workers, each worker one at a time, and hands each its own result", async () => {
    const { drawStepPicturePng, PICTURE_WORKERS } = await loadPool();
    const bytes = Array.from({ length: PICTURE_WORKERS + 1 }, (_, i) => i + 1);
    const pictures = bytes.map((byte) => drawStepPicturePng(file(byte), undefined, crop));
    expect(FakeWorker.made).toHaveLength(PICTURE_WORKERS);
    expect(FakeWorker.made.map((worker) => worker.received.length)).toEqual(bytes.slice(1).map(() => 1));
    const second = FakeWorker.made[1];
    second.draw();
    await settled();
    // The last job waits for a free worker and goes to the one that finished.
    expect(second.received.length).toBe(2);
    for (const worker of FakeWorker.made) worker.draw();
    expect(await Promise.all(pictures)).toEqual(bytes.map((byte) => Uint8Array.of(byte, 0xd)));
    expect(page.render).not.toHaveBeenCalled();
  });

  it("starts no worker for a picture with neither crop nor annotations", async () => {
    const { drawStepPicturePng } = await loadPool();
    expect(await drawStepPicturePng(file(1), [], null)).toBeNull();
    expect(FakeWorker.made).toHaveLength(0);
  });

  it("draws on the page where no worker has a canvas to draw on", async () => {
    vi.stubGlobal("OffscreenCanvas", undefined);
    const { drawStepPicturePng } = await loadPool();
    expect(await drawStepPicturePng(file(1), undefined, crop)).toEqual(Uint8Array.of(0xa0));
    expect(FakeWorker.made).toHaveLength(0);
  });

  it("draws every job in hand or waiting on the page once a worker stops, and the later ones too", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { drawStepPicturePng } = await loadPool();
    const pictures = [1, 2, 3].map((byte) => drawStepPicturePng(file(byte), undefined, crop));
    const made = FakeWorker.made.length;
    FakeWorker.made[0].onerror?.({ message: "out of memory", preventDefault() {} });
    expect(await Promise.all(pictures)).toEqual([0, 1, 2].map(() => Uint8Array.of(0xa0)));
    expect(FakeWorker.made.every((worker) => worker.terminated)).toBe(true);
    // The page drew from its own bytes: the copies moved to the workers are gone with them.
    expect(page.render.mock.calls.map(([png]) => Array.from(png as Uint8Array))).toEqual([[1, 1, 2], [2, 1, 2], [3, 1, 2]]);
    await drawStepPicturePng(file(4), undefined, crop);
    expect(FakeWorker.made).toHaveLength(made);
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("[step pictures]"), "out of memory");
  });

  it("cancelled, a picture in hand ends its worker and the next waiting one starts on a fresh worker", async () => {
    const { drawStepPicturePng, PICTURE_WORKERS } = await loadPool();
    const { Cancelled } = await import("./workerClient");
    const cancel = new AbortController();
    const cancelled = drawStepPicturePng(file(1), undefined, crop, cancel.signal);
    // Every other worker busy with a picture that is kept.
    const kept = Array.from({ length: PICTURE_WORKERS - 1 }, (_, i) => drawStepPicturePng(file(i + 2), undefined, crop));
    const waitingCancel = new AbortController();
    const waitingCancelled = drawStepPicturePng(file(100), undefined, crop, waitingCancel.signal);
    const last = drawStepPicturePng(file(101), undefined, crop);
    waitingCancel.abort();
    cancel.abort();
    await expect(cancelled).rejects.toBeInstanceOf(Cancelled);
    await expect(waitingCancelled).rejects.toBeInstanceOf(Cancelled);
    const [first, ...others] = FakeWorker.made;
    const fresh = others.at(-1)!;
    expect(others).toHaveLength(PICTURE_WORKERS);
    expect(first.terminated).toBe(true);
    expect(fresh.received.map((job) => job.png[0])).toEqual([101]);
    for (const worker of others) worker.draw();
    expect(await Promise.all([...kept, last])).toEqual([...kept.map((_, i) => Uint8Array.of(i + 2, 0xd)), Uint8Array.of(101, 0xd)]);
    await expect(drawStepPicturePng(file(5), undefined, crop, cancel.signal)).rejects.toBeInstanceOf(Cancelled);
  });

  it("fails the one picture the worker could not draw, with its message", async () => {
    const { drawStepPicturePng } = await loadPool();
    const picture = drawStepPicturePng(file(1), undefined, crop);
    const [worker] = FakeWorker.made;
    worker.onmessage?.({ data: { id: worker.received[0].id, ok: false, message: "not a PNG" } } as MessageEvent<StepPictureReply>);
    await expect(picture).rejects.toThrow("not a PNG");
  });
});
