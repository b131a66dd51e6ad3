// For tests that put the page's proxy requests on the wire: the web API
// stand-in as a child process, and a host bridge whose HTTP facility sends
// the page's requests to it with Node's own HTTP client and whose
// read_file_binary and body files read the disk, answering as the desktop
// host does (without its media-folder rule, which the host's own tests hold).
import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { STATUS_CODES } from "node:http";
import { join, resolve } from "node:path";
import { vi } from "vitest";
import type { HostBridge } from "@/bridge/host";

// Tests run from the page folder.
const SERVER = resolve(process.cwd(), "../tools/standin/server.mjs");

export interface RecordedRequest {
  method: string;
  path: string;
  kind: string | null;
  headers: [string, string][];
  body: string | null;
  body_length: number;
}

export interface StandinScript {
  path: string;
  kind?: string;
  status?: number;
  body?: unknown;
  answer?: string;
  /** Steps of the analysis answer, and a note of this many characters added to each. */
  step_count?: number;
  step_padding?: number;
  /** This many more actions of this many characters on each step. */
  action_count?: number;
  action_length?: number;
  /** The steps' image ids in order; null keeps a step's own. */
  image_ids?: (string | null)[];
  raw_body?: string;
  content_type?: string;
  /** The vision answer's list of boxes, sent as it stands. */
  vision_boxes?: unknown[];
  drop_connection?: boolean;
  delay_ms?: number;
  times?: number;
}

export class Standin {
  private constructor(
    readonly url: string,
    private readonly child: ChildProcess,
  ) {}

  static start(): Promise<Standin> {
    // Its sign-ins go to a state file of the test's own, never the user's.
    const folder = mkdtempSync(join(tmpdir(), "qv-standin-"));
    const child = spawn(process.execPath, [SERVER, "--port", "0", "--state", join(folder, "state.json")], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    child.once("exit", () => rmSync(folder, { recursive: true, force: true }));
    return new Promise((resolve, reject) => {
      let output = "";
      child.stdout!.on("data", (data: Buffer) => {
        output += data.toString();
        const match = /standin listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
        if (match) resolve(new Standin(match[1], child));
      });
      child.once("exit", (code) => reject(new Error(`standin ended with ${code}: ${output}`)));
    });
  }

  stop(): void {
    this.child.kill("SIGTERM");
  }

  async control<T = unknown>(path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.url}/__standin/${path}`, {
      method: body === undefined ? "GET" : "POST",
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return (await response.json()) as T;
  }

  script(...scripts: StandinScript[]): Promise<unknown[]> {
    return Promise.all(scripts.map((script) => this.control("scripts", script)));
  }

  async requests(): Promise<RecordedRequest[]> {
    return (await this.control<{ requests: RecordedRequest[] }>("requests")).requests;
  }

  /** Forgets everything and opens a new AI service session; resolves with its id. */
  async openSession(): Promise<string> {
    await this.control("reset", {});
    const { token } = await this.control<{ token: string }>("tokens", { email: "tester@example.com" });
    const response = await fetch(`${this.url}/api/analyze/start`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify({ minutes: 1 }),
    });
    const { session_id } = (await response.json()) as { session_id: string };
    return session_id;
  }
}

/** The AI proxy's requests and uploads, leaving out the session's own. */
export async function proxyRequests(standin: Standin): Promise<RecordedRequest[]> {
  return (await standin.requests()).filter((request) => !request.path.startsWith("/api/analyze/"));
}

/** jsdom's blobs cannot be read back; the web view's can, and so can the platform's own. */
export async function useReadableBlobs(): Promise<void> {
  const { Blob, File } = await import("node:buffer");
  const form = await new Response("", { headers: { "content-type": "application/x-www-form-urlencoded" } }).formData();
  vi.stubGlobal("Blob", Blob);
  vi.stubGlobal("File", File);
  vi.stubGlobal("FormData", form.constructor);
}

export const header = (request: RecordedRequest, name: string) =>
  request.headers.find(([key]) => key === name.toLowerCase())?.[1];

interface Pending {
  method: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array | null;
  controller: AbortController;
}

/**
 * Installs the bridge; `commands` lists every host command in call order,
 * `sent` every request with the clock's time when it left, `busy` counts
 * the commands not yet answered.
 */
export function installNodeHost() {
  const commands: string[] = [];
  const sent: { url: string; at: number }[] = [];
  const requests = new Map<number, Pending>();
  const bodies = new Map<number, Promise<Uint8Array>>();
  let nextId = 1;
  let busy = 0;

  const transportFailure = (error: unknown) => {
    const cause = (error as { cause?: { message?: string } }).cause?.message ?? String(error);
    return `HTTP request failed: ${cause}`;
  };

  const cannotOpen = (path: string, error: unknown) =>
    `invalid request: cannot open the body file ${path}: ${(error as Error).message}`;
  // The body's parts in turn, files read from the disk.
  const bodyOf = async (args: Record<string, unknown>): Promise<Uint8Array | null> => {
    const parts = args.bodyParts as (Uint8Array | { path: string })[] | undefined;
    if (!parts) return (args.body as Uint8Array | null) ?? null;
    const pieces: Uint8Array[] = [];
    for (const part of parts) {
      if (ArrayBuffer.isView(part)) {
        pieces.push(part);
        continue;
      }
      try {
        pieces.push(new Uint8Array(await readFile(part.path)));
      } catch (error) {
        throw cannotOpen(part.path, error);
      }
    }
    return new Uint8Array(Buffer.concat(pieces));
  };

  const handlers: Record<string, (args: Record<string, unknown>) => Promise<unknown> | unknown> = {
    "plugin:http|fetch": async (args) => {
      const body = await bodyOf(args);
      const id = nextId++;
      // The host leaves the length to its HTTP client, as here.
      const headers = (args.headers as [string, string][]).filter(([name]) => name.toLowerCase() !== "content-length");
      requests.set(id, {
        method: args.method as string,
        url: args.url as string,
        headers,
        body,
        controller: new AbortController(),
      });
      return id;
    },
    "plugin:http|body_file_size": async (args) => {
      try {
        return (await stat(args.path as string)).size;
      } catch (error) {
        throw cannotOpen(args.path as string, error);
      }
    },
    "plugin:http|fetch_send": async (args) => {
      const pending = requests.get(args.requestId as number)!;
      sent.push({ url: pending.url, at: Date.now() });
      let response: Response;
      try {
        response = await fetch(pending.url, {
          method: pending.method,
          headers: pending.headers,
          body: pending.body as BodyInit | null,
          signal: pending.controller.signal,
        });
      } catch (error) {
        throw pending.controller.signal.aborted ? "Request canceled" : transportFailure(error);
      } finally {
        requests.delete(args.requestId as number);
      }
      const id = nextId++;
      bodies.set(
        id,
        response.arrayBuffer().then(
          (buffer) => new Uint8Array(buffer),
          (error: unknown) => Promise.reject(transportFailure(error)),
        ),
      );
      return {
        status: response.status,
        status_text: STATUS_CODES[response.status] ?? "",
        url: response.url,
        headers: [...response.headers.entries()],
        response_id: id,
      };
    },
    "plugin:http|fetch_read_body": async (args) => {
      const body = bodies.get(args.responseId as number);
      bodies.delete(args.responseId as number);
      return body ? await body : new Uint8Array();
    },
    "plugin:http|fetch_cancel": (args) => {
      requests.get(args.requestId as number)?.controller.abort();
      return null;
    },
    "plugin:http|fetch_cancel_body": (args) => {
      bodies.get(args.responseId as number)?.catch(() => {});
      bodies.delete(args.responseId as number);
      return null;
    },
    read_file_binary: async (args) => {
      try {
        return new Uint8Array(await readFile(args.filePath as string));
      } catch (error) {
        throw `ファイルの読み込みに失敗しました: ${String(args.filePath)}: ${(error as Error).message}`;
      }
    },
  };

  const bridge: HostBridge = {
    invoke: async (cmd, args) => {
      commands.push(cmd);
      const handler = handlers[cmd];
      if (!handler) throw `no handler for ${cmd}`;
      busy += 1;
      try {
        return await handler((args ?? {}) as Record<string, unknown>);
      } finally {
        busy -= 1;
      }
    },
    channel: () => ({ id: 0, toJSON: () => ({ $channel: 0 }), close: () => {} }),
    listen: () => () => {},
    mediaBase: "",
  };
  window.__qvHost = bridge;
  return { commands, sent, busy: () => busy };
}

const realSetTimeout = globalThis.setTimeout;
const realTurn = () => new Promise((resolve) => realSetTimeout(resolve, 1));

/**
 * Settles `work` under fake timers: while the host is answering, real time
 * runs; whenever nothing is on the wire, the clock jumps to the next timer
 * (a poll wait, a retry wait), so a run's waits take no real time and its
 * time limits never run out while a request is being answered.
 */
export async function withFakeTime<T>(host: { busy(): number }, work: Promise<T>): Promise<T> {
  let settled = false;
  const done = work.finally(() => {
    settled = true;
  });
  done.catch(() => {});
  while (!settled) {
    await realTurn();
    if (!settled && host.busy() === 0) await vi.advanceTimersToNextTimerAsync();
  }
  return done;
}
