import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NoAnswerTextError } from "../proxy/generateReply";
import { JsonRepairError } from "../proxy/retry";
import { MAX_REPAIR_CHARS } from "./answerLimits";
import { manualOffThread, manualReply, manualReplyInWorker } from "./manualOffThread";

// A stand-in for the browser's Worker that runs the real worker's reading
// and hands its reply across as the browser would, by structured clone.
class FakeWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  terminated = false;

  postMessage(body: Uint8Array) {
    void manualReplyInWorker(structuredClone(body)).then((reply) => {
      if (!this.terminated) this.onmessage?.({ data: structuredClone(reply) });
    });
  }

  terminate() {
    this.terminated = true;
  }
}

/** A generate reply's body around the model's text, as the proxy sends it. */
const replyOf = (text: string) =>
  new TextEncoder().encode(JSON.stringify({ candidates: [{ content: { parts: [{ text }] } }] }));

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
    const { manual } = await manualOffThread(replyOf(text));
    expect([manual.title, manual.chapters[0].chapterTitle, manual.chapters[0].steps[0].stepTitle]).toEqual(["T", "C", "S"]);
  });

  // Cut short inside the goal of its last step, past the length the window's own thread repairs.
  const longCutShort = () => {
    const step = { stepTitle: "S", goal: "g".repeat(9_000), actions: ["a"] };
    const whole = JSON.stringify({ title: "T", chapters: [{ chapterTitle: "C", steps: Array(70).fill(step) }] });
    return whole.slice(0, whole.lastIndexOf('"goal"') + 100);
  };

  it("repairs a cut-short answer longer than the window repairs, in the worker", async () => {
    const text = longCutShort();
    expect(text.length).toBeGreaterThan(MAX_REPAIR_CHARS);
    const { manual } = await manualOffThread(replyOf(text));
    expect(manual.chapters[0].steps).toHaveLength(70);
    expect(manual.chapters[0].steps[69].goal).toBe("g".repeat(92));
  }, 30_000);

  it("refuses that answer where the window reads it itself", async () => {
    const reply = await manualReply(replyOf(longCutShort()));
    expect(reply).toMatchObject({ refused: { fault: { key: "analysis.errors.unreadableAnswer" } } });
  });

  it.each([
    ["an answer nothing repairs", replyOf("}{"), "analysis.errors.unreadableAnswer"],
    ["an answer of too many steps", replyOf(JSON.stringify({ title: "T", chapters: [{ steps: Array.from({ length: 501 }, () => ({})) }] })), "analysis.errors.tooManySteps"],
    ["a reply body that is no JSON", new TextEncoder().encode('{"candidates":[{"content"'), "analysis.errors.unreadableReply"],
    ["a reply body cut inside a character", replyOf("手順").slice(0, -3), "analysis.errors.unreadableReply"],
  ])("refuses %s with the refusal's own error, across the thread", async (_case, body, key) => {
    const reading = manualOffThread(body);
    await expect(reading).rejects.toBeInstanceOf(JsonRepairError);
    await expect(reading).rejects.toMatchObject({ fault: { key } });
  });

  it.each([
    ["no candidates", { candidates: [] }],
    ["a text that is no string", { candidates: [{ content: { parts: [{ text: 7 }] } }] }],
  ])("fails a reply of %s as one without the model's text, not worth another attempt", async (_case, reply) => {
    const reading = manualOffThread(new TextEncoder().encode(JSON.stringify(reply)));
    await expect(reading).rejects.toBeInstanceOf(NoAnswerTextError);
    await expect(reading).rejects.toThrow("Gemini API: レスポンスにテキストが含まれていません");
  });

  it("ends at once on a cancel", async () => {
    const controller = new AbortController();
    const reading = manualOffThread(replyOf('{"title":"T"}'), controller.signal);
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: "AbortError" });
  });
});
