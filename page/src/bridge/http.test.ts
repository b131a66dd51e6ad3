import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { answerWaitArgument, httpFetch, isUnreachable, MediaFile, MediaForm, REQUEST_CANCELLED, RequestStalledError, ResponseTooLargeError } from "./http";
import { invokeFacility } from "./invoke";

vi.mock("./invoke", async (importOriginal) => ({ ...(await importOriginal<typeof import("./invoke")>()), invokeFacility: vi.fn() }));

// jsdom's blobs cannot be read back (no arrayBuffer()), the web view's can:
// the platform's own classes stand in for them here.
beforeAll(async () => {
  const form = await new Response("", { headers: { "content-type": "application/x-www-form-urlencoded" } }).formData();
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("File", NodeFile);
  vi.stubGlobal("FormData", form.constructor);
});
afterAll(() => {
  vi.unstubAllGlobals();
});

type Args = Record<string, unknown>;
type Handler = (args: Args) => unknown;

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const bytesOf = (text: string) => new TextEncoder().encode(text);
// Compared as plain numbers: byte arrays from different realms never deep-equal.
const numbers = (bytes: ArrayBuffer | Uint8Array) => Array.from(new Uint8Array(bytes));

// A stand-in for the host's facility: one handler per command, and every call kept.
class FakeHost {
  calls: [string, Args][] = [];
  chunks: Uint8Array[] = [];
  handlers: Record<string, Handler> = {
    "plugin:http|fetch": () => 7,
    "plugin:http|fetch_send": () => this.reply(200),
    "plugin:http|fetch_read_body": () => this.chunks.shift() ?? new Uint8Array(),
    "plugin:http|fetch_cancel": () => null,
    "plugin:http|fetch_cancel_body": () => null,
  };

  constructor() {
    vi.mocked(invokeFacility).mockImplementation(async (cmd: string, args: Args = {}) => {
      this.calls.push([cmd, args]);
      const handler = this.handlers[cmd];
      if (!handler) throw `no handler for ${cmd}`;
      return handler(args);
    });
  }

  reply(status: number, headers: [string, string][] = []) {
    return { status, status_text: "Text", url: "https://api.example.com/final", headers, response_id: 9 };
  }

  commands(): string[] {
    return this.calls.map(([cmd]) => cmd);
  }

  sent(): Args {
    const call = this.calls.find(([cmd]) => cmd === "plugin:http|fetch");
    if (!call) throw new Error("nothing was sent");
    return call[1];
  }
}

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
});

describe("httpFetch", () => {
  it("hands the request to the host and reports its response", async () => {
    host.handlers["plugin:http|fetch_send"] = () =>
      host.reply(201, [
        ["Content-Type", "application/json"],
        ["X-Goog-Upload-URL", "https://upload.example.com/u?id=1"],
        ["Set-Thing", "a"],
        ["set-thing", "b"],
      ]);
    host.chunks = [bytesOf('{"upload_url":'), bytesOf('"x"}')];

    const response = await httpFetch("https://api.example.com/start", {
      method: "POST",
      headers: { "X-Analysis-Session": "s-1" },
    });

    expect(host.sent()).toEqual({
      method: "POST",
      url: "https://api.example.com/start",
      headers: [["X-Analysis-Session", "s-1"]],
      body: null,
    });
    expect(host.calls[1]).toEqual(["plugin:http|fetch_send", { requestId: 7 }]);
    expect(response).toMatchObject({ ok: true, status: 201, statusText: "Text", url: "https://api.example.com/final" });
    expect(response.headers.get("x-goog-upload-url")).toBe("https://upload.example.com/u?id=1");
    expect(response.headers.get("SET-THING")).toBe("a, b");
    expect(await response.json()).toEqual({ upload_url: "x" });
    expect(await response.text()).toBe('{"upload_url":"x"}');
  });

  it.each([
    [199, false],
    [200, true],
    [299, true],
    [300, false],
    [404, false],
    [503, false],
  ])("status %i is ok: %s", async (status, ok) => {
    host.handlers["plugin:http|fetch_send"] = () => host.reply(status);
    expect((await httpFetch("https://api.example.com/")).ok).toBe(ok);
  });

  // Bodies are made when the case runs, after the platform's classes are in place.
  it.each([
    ["text", () => "héllo", undefined, "text/plain;charset=UTF-8", bytesOf("héllo")],
    ["bytes", () => new Uint8Array([1, 2, 3]), undefined, undefined, new Uint8Array([1, 2, 3])],
    ["an ArrayBuffer", () => new Uint8Array([4, 5]).buffer, undefined, undefined, new Uint8Array([4, 5])],
    ["a typed blob", () => new Blob(["ab"], { type: "video/mp4" }), undefined, "video/mp4", bytesOf("ab")],
    ["an untyped blob", () => new Blob(["ab"]), undefined, undefined, bytesOf("ab")],
    ["text under the caller's type", () => "{}", "application/json", "application/json", bytesOf("{}")],
  ])("sends %s with the content type it implies", async (_, makeBody, callerType, sentType, sentBytes) => {
    const headers: Record<string, string> = callerType ? { "content-TYPE": callerType } : {};
    await httpFetch("https://api.example.com/", { method: "PUT", headers, body: makeBody() });
    const sent = host.sent();
    const types = (sent.headers as [string, string][]).filter(([name]) => name.toLowerCase() === "content-type");
    expect(types.map(([, value]) => value)).toEqual(sentType ? [sentType] : []);
    expect(numbers(sent.body as Uint8Array)).toEqual(numbers(sentBytes));
  });

  it("encodes a form as multipart that a standard parser reads back", async () => {
    const audio = new Uint8Array([0, 255, 13, 10, 45, 45]);
    const form = new FormData();
    form.append("file", new Blob([audio], { type: "audio/mpeg" }), "audio.mp3");
    form.append("model", "gpt-4o-mini-transcribe");
    form.append("response_format", "text");
    form.append("note", "line one\nline two");

    await httpFetch("https://api.example.com/api/ai/transcribe", { method: "POST", body: form });

    const sent = host.sent();
    const [[name, type]] = sent.headers as [string, string][];
    expect(name).toBe("Content-Type");
    expect(type).toMatch(/^multipart\/form-data; boundary=\S+$/);
    const parsed = await new Response(sent.body as Uint8Array<ArrayBuffer>, { headers: { "content-type": type } }).formData();
    expect([...parsed.keys()]).toEqual(["file", "model", "response_format", "note"]);
    const file = parsed.get("file") as File;
    expect(file.name).toBe("audio.mp3");
    expect(file.type).toBe("audio/mpeg");
    expect(numbers(await file.arrayBuffer())).toEqual(numbers(audio));
    expect(parsed.get("model")).toBe("gpt-4o-mini-transcribe");
    expect(parsed.get("note")).toBe("line one\r\nline two");
  });

  it("leaves a media file's bytes to the host, alone or as a form's file part", async () => {
    await httpFetch("https://upload.example.com/u", { method: "PUT", body: new MediaFile("/media/s/light_video.mp4") });
    expect(host.sent()).toMatchObject({ bodyParts: [{ path: "/media/s/light_video.mp4" }] });
    expect(host.sent()).not.toHaveProperty("body");

    const form = new MediaForm();
    form.append("file", new MediaFile("/media/s/audio.mp3", "audio.mp3", "audio/mpeg"));
    form.append("model", "gpt-4o-mini-transcribe");
    host.calls = [];
    await httpFetch("https://api.example.com/api/ai/transcribe", { method: "POST", body: form });
    const sent = host.sent();
    const [[, type]] = sent.headers as [string, string][];
    const [before, file, after] = sent.bodyParts as [Uint8Array, { path: string }, Uint8Array];
    expect(file).toEqual({ path: "/media/s/audio.mp3" });
    // With the host's file in its place, the whole reads back as a standard form.
    const whole = new Blob([before as Uint8Array<ArrayBuffer>, "ID3 audio", after as Uint8Array<ArrayBuffer>]);
    const parsed = await new Response(whole, { headers: { "content-type": type } }).formData();
    const audio = parsed.get("file") as File;
    expect([audio.name, audio.type, await audio.text()]).toEqual(["audio.mp3", "audio/mpeg", "ID3 audio"]);
    expect(parsed.get("model")).toBe("gpt-4o-mini-transcribe");
  });

  it("passes the host's progress of the body on, and closes the channel with the reply", async () => {
    const channels: { deliver: (message: unknown) => void; closed: boolean }[] = [];
    window.__qvHost = {
      invoke: vi.fn(),
      channel: (deliver?: (message: unknown) => void) => {
        const channel = { deliver: deliver ?? (() => {}), closed: false };
        channels.push(channel);
        return { id: 5, toJSON: () => ({ $channel: 5 }), close: () => void (channel.closed = true) };
      },
      listen: () => () => {},
      mediaBase: "",
    };
    const heard: [number, number][] = [];
    host.handlers["plugin:http|fetch_send"] = () => {
      channels[0].deliver({ sent: 4, total: 10 });
      channels[0].deliver({ sent: 10, total: 10 });
      expect(channels[0].closed).toBe(false);
      return host.reply(200);
    };
    await httpFetch("https://upload.example.com/u", {
      method: "PUT",
      body: new MediaFile("/media/v.mp4"),
      onProgress: (sent, total) => heard.push([sent, total]),
    });
    expect(JSON.parse(JSON.stringify(host.sent().onProgress))).toEqual({ $channel: 5 });
    expect(heard).toEqual([
      [4, 10],
      [10, 10],
    ]);
    expect(channels[0].closed).toBe(true);
    delete window.__qvHost;
  });

  it("keeps quotes and line breaks in field and file names from breaking the part header", async () => {
    const form = new FormData();
    form.append('a"b\nc', new Blob(["x"]), 'evil".mp3\r\nX-Injected: 1');
    await httpFetch("https://api.example.com/", { method: "POST", body: form });
    const text = new TextDecoder().decode(host.sent().body as Uint8Array);
    expect(text).toContain('name="a%22b%0D%0Ac"; filename="evil%22.mp3%0D%0AX-Injected: 1"');
    expect(text).toContain("Content-Type: application/octet-stream\r\n");
    expect(text).not.toContain("\r\nX-Injected");
  });

  it("joins the body's pieces before decoding, so characters split between them survive", async () => {
    const whole = bytesOf("日本語のテキスト");
    host.chunks = [whole.slice(0, 4), whole.slice(4, 11), whole.slice(11)];
    const response = await httpFetch("https://api.example.com/");
    expect(await response.text()).toBe("日本語のテキスト");
    expect(host.commands().filter((cmd) => cmd === "plugin:http|fetch_read_body")).toHaveLength(4);
    expect(numbers(await response.arrayBuffer())).toEqual(numbers(whole));
    expect(numbers(await response.bytes())).toEqual(numbers(whole));
  });

  it.each<[string, [string, string][], number, number]>([
    ["an announced length over the limit, before any read", [["Content-Length", "11"]], 10, 0],
    ["chunks that grow past the limit, at the chunk that passes it", [], 10, 3],
  ])("refuses %s and releases the host's body", async (_, headers, limit, reads) => {
    host.handlers["plugin:http|fetch_send"] = () => host.reply(200, headers);
    host.chunks = [bytesOf("abcd"), bytesOf("efgh"), bytesOf("ijk"), bytesOf("never")];
    const response = await httpFetch("https://api.example.com/", { maxBodyBytes: limit });
    await expect(response.text()).rejects.toEqual(new ResponseTooLargeError(limit));
    expect(host.commands().filter((cmd) => cmd === "plugin:http|fetch_read_body")).toHaveLength(reads);
    expect(host.calls).toContainEqual(["plugin:http|fetch_cancel_body", { responseId: 9 }]);
  });

  it("reads a body of exactly the limit", async () => {
    host.chunks = [bytesOf("abcd"), bytesOf("efgh")];
    const response = await httpFetch("https://api.example.com/", { maxBodyBytes: 8 });
    expect(await response.text()).toBe("abcdefgh");
  });

  it.each([101, 103, 204, 205, 304])("status %i has no body and releases the host's", async (status) => {
    host.handlers["plugin:http|fetch_send"] = () => host.reply(status);
    const response = await httpFetch("https://api.example.com/");
    expect(await response.text()).toBe("");
    expect(host.commands()).not.toContain("plugin:http|fetch_read_body");
    expect(host.calls).toContainEqual(["plugin:http|fetch_cancel_body", { responseId: 9 }]);
  });

  it("passes the host's refusals and cancellations on as plain text", async () => {
    const refusal = "url not allowed on the configured scope: https://evil.example.com/";
    host.handlers["plugin:http|fetch"] = () => {
      throw refusal;
    };
    await expect(httpFetch("https://evil.example.com/")).rejects.toBe(refusal);

    for (const text of ["Request canceled", "url not allowed on the configured scope: https://evil.example.com/x"]) {
      host = new FakeHost();
      host.handlers["plugin:http|fetch_send"] = () => {
        throw text;
      };
      await expect(httpFetch("https://api.example.com/")).rejects.toBe(text);
    }
  });

  // Callers retry a TypeError, as they would the web platform's fetch failing on the network.
  it.each([
    ["sending", "plugin:http|fetch_send", "HTTP request failed: Could not resolve host"],
    ["reading the body", "plugin:http|fetch_read_body", "HTTP request failed: Recv failure: Connection reset by peer"],
  ])("turns a transport failure while %s into a TypeError with the host's text", async (_, command, text) => {
    host.handlers[command] = () => {
      throw text;
    };
    const failure = httpFetch("https://api.example.com/").then((response) => response.text());
    await expect(failure).rejects.toBeInstanceOf(TypeError);
    await expect(failure).rejects.toMatchObject({ message: text });
  });

  it.each([
    ["no answer comes", "plugin:http|fetch_send", "HTTP request failed: the answer stalled: no data came back for 120 s"],
    ["the body stops coming", "plugin:http|fetch_read_body", "HTTP request failed: the answer stalled: no data came back for 120 s"],
    ["the upload stops moving", "plugin:http|fetch_send", "HTTP request failed: the request body stalled: no data went out for 120 s"],
  ])("reads a stall when %s as a time-out in the catalogue's words", async (_, command, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    host.handlers[command] = () => {
      throw text;
    };
    const failure = httpFetch("https://api.example.com/").then((response) => response.text());
    await expect(failure).rejects.toBeInstanceOf(RequestStalledError);
    await expect(failure).rejects.toBeInstanceOf(TypeError);
    await expect(failure).rejects.toMatchObject({ message: i18n.t("common.requestStalled"), hostText: text });
  });
});

describe("isUnreachable", () => {
  it("tells the network's failures from every other, for requests and for host commands alike", () => {
    const cases: [string, unknown, boolean][] = [
      ["a request no connection took", new TypeError("HTTP request failed: Could not resolve host"), true],
      ["a stalled request", new RequestStalledError("HTTP request failed: the answer stalled: no data came back for 120 s"), false],
      ["a refusal with the words of a transport failure", new Error("HTTP request failed: Could not resolve host"), false],
      ["a session command the network did not carry", "HTTP request failed: 解析セッションの開始に失敗しました: error sending request for url (http://127.0.0.1:9/api/analyze/start)", true],
      ["a session command whose address was refused", "解析セッションの開始に失敗しました: builder error: unsupported URL scheme file (file:///x)", false],
      ["a session command the service refused", "解析セッションの開始に失敗しました (HTTP 503 Service Unavailable)", false],
      ["a stalled host command", "HTTP request failed: the answer stalled: no data came back for 120 s", false],
    ];
    for (const [what, error, unreachable] of cases) expect(isUnreachable(error), what).toBe(unreachable);
  });
});

describe("answerWaitArgument", () => {
  it("sends a whole count JSON carries exactly, whatever the wait", () => {
    const cases: [number, number][] = [
      [NaN, 0],
      [-5, 0],
      [1.6, 2],
      [600_000, 600_000],
      [9_223_372_036_855, 9_223_372_036_855],
      [1e13, 1e13],
      [1e300, Number.MAX_SAFE_INTEGER],
      [Infinity, Number.MAX_SAFE_INTEGER],
    ];
    for (const [wait, sent] of cases) expect(answerWaitArgument(wait), String(wait)).toBe(sent);
  });
});

describe("httpFetch cancellation", () => {
  it("rejects an already aborted call without asking the host", async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(httpFetch("https://api.example.com/", { signal: controller.signal })).rejects.toBe(REQUEST_CANCELLED);
    expect(host.calls).toEqual([]);
  });

  it("cancels a request that was aborted before it left", async () => {
    const controller = new AbortController();
    host.handlers["plugin:http|fetch"] = () => {
      controller.abort();
      return 7;
    };
    await expect(httpFetch("https://api.example.com/", { signal: controller.signal })).rejects.toBe(REQUEST_CANCELLED);
    expect(host.commands()).toEqual(["plugin:http|fetch", "plugin:http|fetch_cancel"]);
  });

  it("takes the host's text when the abort comes while the host waits for the reply", async () => {
    const controller = new AbortController();
    const send = deferred<unknown>();
    host.handlers["plugin:http|fetch_send"] = () => send.promise;
    host.handlers["plugin:http|fetch_cancel"] = () => {
      send.reject("Request canceled");
      return null;
    };
    const call = httpFetch("https://api.example.com/", { signal: controller.signal });
    await vi.waitFor(() => expect(host.commands()).toContain("plugin:http|fetch_send"));
    controller.abort();
    const error = await call.catch((e: unknown) => e);
    expect(error).toBe("Request canceled");
    expect(host.calls).toContainEqual(["plugin:http|fetch_cancel", { requestId: 7 }]);
  });

  it("drops a response whose reply arrived just after the abort", async () => {
    const controller = new AbortController();
    host.handlers["plugin:http|fetch_send"] = () => {
      controller.abort();
      return host.reply(200);
    };
    await expect(httpFetch("https://api.example.com/", { signal: controller.signal })).rejects.toBe(REQUEST_CANCELLED);
    expect(host.calls).toContainEqual(["plugin:http|fetch_cancel_body", { responseId: 9 }]);
  });

  it("stops reading the body at once and cancels it on the host", async () => {
    const controller = new AbortController();
    const never = deferred<Uint8Array>();
    let reads = 0;
    host.handlers["plugin:http|fetch_read_body"] = () => (++reads === 1 ? bytesOf("part") : never.promise);
    const response = await httpFetch("https://api.example.com/", { signal: controller.signal });
    const text = response.text();
    await vi.waitFor(() => expect(reads).toBe(2));
    controller.abort();
    const error = await text.catch((e: unknown) => e);
    expect(error).toBe(REQUEST_CANCELLED);
    expect(error).not.toBeInstanceOf(Error);
    expect(host.calls).toContainEqual(["plugin:http|fetch_cancel_body", { responseId: 9 }]);
    // the host's late answer to the abandoned read goes nowhere
    never.reject("Request canceled");
  });
});
