import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { header, installNodeHost, proxyRequests, Standin, useReadableBlobs, withFakeTime } from "@/test/standinHost";
import { fetchTranscript } from "./transcribe";

const audioPath = join(mkdtempSync(join(tmpdir(), "qv-transcribe-")), "audio.mp3");
// Text, since the stand-in records bodies as text.
const AUDIO = Buffer.from("ID3 not really an mp3, but bytes");
// These talk to a real server process; a busy machine must not fail them on time.
vi.setConfig({ testTimeout: 30_000, hookTimeout: 60_000 });

let standin: Standin;
let host: ReturnType<typeof installNodeHost>;
let session: string;

beforeAll(async () => {
  writeFileSync(audioPath, AUDIO);
  await useReadableBlobs();
  standin = await Standin.start();
});
afterAll(() => standin.stop());
beforeEach(async () => {
  session = await standin.openSession();
  host = installNodeHost();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
});
afterEach(() => vi.useRealTimers());

// The parts of a multipart body in order: name, file name, content type, value.
async function formParts(request: { body: string | null; headers: [string, string][] }) {
  const response = new Response(request.body, { headers: { "content-type": header(request as never, "content-type")! } });
  const form = await response.formData();
  return Promise.all(
    [...form.entries()].map(async ([name, value]) =>
      typeof value === "string" ? [name, value] : [name, value.name, value.type, value.size],
    ),
  );
}

describe("fetchTranscript on the wire", () => {
  it.each<[string, string | undefined, unknown[][]]>([
    ["auto", "auto", []],
    ["absent", undefined, []],
    ["a regional tag", "ja-JP", []],
    ["de", "de", [["language", "de"]]],
  ])("sends the form for the audio language %s", async (_, language, extra) => {
    const transcript = await withFakeTime(host, fetchTranscript(audioPath, standin.url, session, language));
    expect(transcript).toBe(`これはスタンドインの文字起こしです (${AUDIO.length} bytes).`);
    const [request] = await proxyRequests(standin);
    expect(request.method).toBe("POST");
    expect(request.path).toBe("/api/ai/transcribe");
    expect(header(request, "x-analysis-session")).toBe(session);
    expect(header(request, "authorization")).toBeUndefined();
    expect(header(request, "content-type")).toMatch(/^multipart\/form-data; boundary=/);
    expect(await formParts(request)).toEqual([
      ["file", "audio.mp3", "audio/mpeg", AUDIO.length],
      ["model", "gpt-4o-mini-transcribe"],
      ["response_format", "text"],
      ...extra,
    ]);
  });

  it.each<{ name: string; statuses: number[]; attempts: number; error?: string }>([
    { name: "three 503s", statuses: [503, 503, 503], attempts: 3, error: "Whisper API: HTTP 503 Service Unavailable" },
    { name: "429 then success", statuses: [429], attempts: 2 },
    { name: "401", statuses: [401], attempts: 1, error: "Whisper API: HTTP 401 Unauthorized" },
  ])("retries as the status asks: $name", async ({ statuses, attempts, error }) => {
    await standin.script(...statuses.map((status) => ({ path: "/api/ai/transcribe", status, body: { error: {} } })));
    const run = withFakeTime(host, fetchTranscript(audioPath, standin.url, session, "ja"));
    if (error) await expect(run).rejects.toMatchObject({ name: "ApiError", message: error });
    else await expect(run).resolves.toContain("スタンドイン");
    expect((await proxyRequests(standin)).length).toBe(attempts);
    // every attempt has the host send the audio anew
    expect(host.commands.filter((cmd) => cmd === "plugin:http|fetch")).toHaveLength(attempts);
  });

  it.each<{ name: string; status: number; body: unknown; tokenRefused: boolean }>([
    { name: "an invalid token", status: 401, body: { error: { code: "TOKEN_INVALID", message: "x" } }, tokenRefused: true },
    { name: "an expired token", status: 401, body: { error: { code: "TOKEN_EXPIRED", message: "x" } }, tokenRefused: true },
    { name: "an unknown session", status: 401, body: { error: { code: "SESSION_INVALID", message: "x" } }, tokenRefused: false },
    { name: "a 401 without JSON", status: 401, body: "TOKEN_EXPIRED", tokenRefused: false },
    { name: "a token code on another status", status: 403, body: { error: { code: "TOKEN_INVALID", message: "x" } }, tokenRefused: false },
  ])("tells a refused sign-in from other refusals: $name", async ({ status, body, tokenRefused }) => {
    await standin.script({ path: "/api/ai/transcribe", status, ...(typeof body === "string" ? { raw_body: body } : { body }) });
    const run = withFakeTime(host, fetchTranscript(audioPath, standin.url, session, "ja"));
    await expect(run).rejects.toMatchObject({ name: "ApiError", statusCode: status, isRetryable: false, tokenRefused });
    expect(await proxyRequests(standin)).toHaveLength(1);
  });

  it("tries again after a dropped connection", async () => {
    await standin.script({ path: "/api/ai/transcribe", drop_connection: true });
    await expect(withFakeTime(host, fetchTranscript(audioPath, standin.url, session, "ja"))).resolves.toContain("スタンドイン");
    expect(await proxyRequests(standin)).toHaveLength(2);
  });

  it("joins the base URL and the path as they are", async () => {
    const run = withFakeTime(host, fetchTranscript(audioPath, `${standin.url}/`, session, "ja"));
    await expect(run).rejects.toMatchObject({ statusCode: 404 });
    expect((await proxyRequests(standin)).map((request) => request.path)).toEqual(["//api/ai/transcribe"]);
  });

  it("refuses a finished session without trying again", async () => {
    const run = withFakeTime(host, fetchTranscript(audioPath, standin.url, "as_unknown", "ja"));
    await expect(run).rejects.toMatchObject({ statusCode: 401, isRetryable: false });
  });

  it("does nothing when the run is already cancelled", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(fetchTranscript(audioPath, standin.url, session, "ja", controller.signal)).rejects.toMatchObject({
      name: "AbortError",
      message: "Transcription cancelled",
    });
    expect(host.commands).toEqual([]);
  });

  it("passes the host's read failure on without another attempt", async () => {
    const run = withFakeTime(host, fetchTranscript(`${audioPath}.missing`, standin.url, session, "ja"));
    await expect(run).rejects.toMatch(/^invalid request: cannot open the body file .*audio\.mp3\.missing: /);
    expect(host.commands).toEqual(["plugin:http|fetch"]);
  });
});
