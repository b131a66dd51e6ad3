import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { JsonRepairError } from "../proxy/retry";
import { manualOffThread, manualReply } from "./manualOffThread";
import { repairOrNull } from "./repairText";

// A stand-in for the browser's Worker that runs the real worker's reading
// and hands its reply across as the browser would, by structured clone.
class FakeWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  terminated = false;

  postMessage(text: string) {
    void manualReply(text, async (input) => repairOrNull(input)).then((reply) => {
      if (!this.terminated) this.onmessage?.({ data: structuredClone(reply) });
    });
  }

  terminate() {
    this.terminated = true;
  }
}

describe("reading an answer off the window's thread", () => {
  beforeEach(() => {
    vi.stubGlobal("Worker", FakeWorker);
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["bare JSON", '{"title":"T","chapters":[{"chapterTitle":"C","steps":[{"stepTitle":"S"}]}]}'],
    ["a cut-short answer the repair completes", '{"title":"T","chapters":[{"chapterTitle":"C","steps":[{"stepTitle":"S'],
  ])("gives the manual of %s", async (_case, text) => {
    const manual = await manualOffThread(text);
    expect([manual.title, manual.chapters[0].chapterTitle, manual.chapters[0].steps[0].stepTitle]).toEqual(["T", "C", "S"]);
  });

  it.each([
    ["an answer nothing repairs", "}{", "analysis.errors.unreadableAnswer"],
    ["an answer of too many steps", JSON.stringify({ title: "T", chapters: [{ steps: Array.from({ length: 501 }, () => ({})) }] }), "analysis.errors.tooManySteps"],
  ])("refuses %s with the refusal's own error, across the thread", async (_case, text, key) => {
    const reading = manualOffThread(text);
    await expect(reading).rejects.toBeInstanceOf(JsonRepairError);
    await expect(reading).rejects.toMatchObject({ fault: { key } });
  });

  it("ends at once on a cancel", async () => {
    const controller = new AbortController();
    const reading = manualOffThread('{"title":"T"}', controller.signal);
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
  });
});
