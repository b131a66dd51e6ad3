import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiErrorFromResponse, isRetryableError, JsonRepairError, withRetry } from "./retry";

const reply = (status: number, statusText = "Status") => apiErrorFromResponse({ status, statusText }, "Gemini API");

// One scripted outcome per attempt: a status below 300 resolves, anything else is thrown.
type Outcome = number | Error | string;

function scriptedAttempt(outcomes: Outcome[]) {
  const started: number[] = [];
  const attempt = vi.fn(async () => {
    started.push(Date.now());
    const next = outcomes[started.length - 1];
    if (typeof next === "number" && next < 300) return `result ${started.length}`;
    throw typeof next === "number" ? reply(next) : next;
  });
  return { attempt, started };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(0);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("withRetry", () => {
  it.each<{ name: string; outcomes: Outcome[]; maxRetries?: number; starts: number[]; result?: string; error?: unknown }>([
    { name: "three 503s", outcomes: [503, 503, 503], starts: [0, 1000, 3000], error: { statusCode: 503, isRetryable: true } },
    { name: "429 then 200", outcomes: [429, 200], starts: [0, 1000], result: "result 2" },
    { name: "500, 502, then 200", outcomes: [500, 502, 200], starts: [0, 1000, 3000], result: "result 3" },
    { name: "504", outcomes: [504, 200], starts: [0], error: { statusCode: 504, isRetryable: false } },
    { name: "400", outcomes: [400], starts: [0], error: { statusCode: 400, isRetryable: false } },
    { name: "401", outcomes: [401], starts: [0], error: { statusCode: 401 } },
    { name: "404", outcomes: [404], starts: [0], error: { statusCode: 404 } },
    { name: "a transport failure", outcomes: [new TypeError("HTTP request failed: reset"), 200], starts: [0, 1000], result: "result 2" },
    { name: "an unreadable answer", outcomes: [new JsonRepairError("broken"), 200], starts: [0], error: { name: "JsonRepairError" } },
    { name: "a host's plain text", outcomes: ["ファイルの読み込みに失敗しました", 200], starts: [0], error: "ファイルの読み込みに失敗しました" },
    { name: "a callee's cancellation", outcomes: [new DOMException("Analysis cancelled", "AbortError"), 200], starts: [0], error: { message: "Analysis cancelled" } },
    { name: "maxRetries 0", outcomes: [503, 200], maxRetries: 0, starts: [0], error: { statusCode: 503 } },
    { name: "maxRetries 1", outcomes: [503, 503, 200], maxRetries: 1, starts: [0, 1000], error: { statusCode: 503 } },
  ])("$name", async ({ outcomes, maxRetries, starts, result, error }) => {
    const { attempt, started } = scriptedAttempt(outcomes);
    const run = withRetry(attempt, { maxRetries });
    const settled = run.then(
      (value) => ({ value }),
      (reason: unknown) => ({ reason }),
    );
    await vi.runAllTimersAsync();
    const outcome = await settled;
    expect(started).toEqual(starts);
    if (result !== undefined) expect(outcome).toEqual({ value: result });
    else if (typeof error === "string") expect(outcome).toEqual({ reason: error });
    else expect((outcome as { reason: unknown }).reason).toMatchObject(error as object);
  });

  it("passes on the last attempt's own error", async () => {
    const errors = [reply(503, "first"), reply(502, "second"), reply(500, "third")];
    const run = withRetry(async () => {
      throw errors.shift();
    });
    const settled = run.catch((reason: unknown) => reason);
    await vi.runAllTimersAsync();
    expect(await settled).toMatchObject({ message: "Gemini API: HTTP 500 third" });
  });

  it("stops during the 2000 ms wait without starting another attempt", async () => {
    const controller = new AbortController();
    const { attempt, started } = scriptedAttempt([503, 503, 200]);
    const settled = withRetry(attempt, { signal: controller.signal }).catch((reason: unknown) => reason);
    await vi.advanceTimersByTimeAsync(1500);
    expect(started).toEqual([0, 1000]);
    controller.abort();
    const reason = await settled;
    expect(reason).toBeInstanceOf(DOMException);
    expect(reason).toMatchObject({ name: "AbortError", message: "Operation cancelled" });
    expect(Date.now()).toBe(1500);
    await vi.runAllTimersAsync();
    expect(started).toHaveLength(2);
  });

  it("runs no attempt when the signal is already aborted", async () => {
    const controller = new AbortController();
    controller.abort();
    const { attempt } = scriptedAttempt([200]);
    await expect(withRetry(attempt, { signal: controller.signal })).rejects.toMatchObject({
      name: "AbortError",
      message: "Operation cancelled",
    });
    expect(attempt).not.toHaveBeenCalled();
  });
});

describe("apiErrorFromResponse and isRetryableError", () => {
  it("words the error after the label and the reply", () => {
    const error = apiErrorFromResponse({ status: 500, statusText: "Internal Server Error" }, "Whisper API");
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      name: "ApiError",
      message: "Whisper API: HTTP 500 Internal Server Error",
      statusCode: 500,
      isRetryable: true,
    });
  });

  it.each<[string, unknown, boolean]>([
    ["ApiError 503", reply(503), true],
    ["ApiError 504", reply(504), false],
    ["TypeError", new TypeError("HTTP request failed: Connection refused"), true],
    ["JsonRepairError", new JsonRepairError("x"), false],
    ["plain Error", new Error("x"), false],
    ["abort error", new DOMException("Operation cancelled", "AbortError"), false],
    ["the host's cancellation text", "Request canceled", false],
    ["the host's plain text", "url not allowed on the configured scope: https://x/", false],
  ])("%s retryable: %s", (_, error, expected) => {
    expect(isRetryableError(error)).toBe(expected);
  });
});
