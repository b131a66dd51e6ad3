import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type AutosavePiece, autosavePieces, readAutosaveContent } from "./autosaveContent";
import { readAutosaveOffThread } from "./readAutosaveOffThread";

const savedStep = (c: number, s: number) => ({ id: `s${c}.${s}`, step_title: `Step ${c}.${s}`, goal: "", actions: [], notes: [] });
// Chapters of 0, 1, 4 and 9 steps: empty ones, ones that fill a piece exactly and ones spanning several.
const text = JSON.stringify({
  project_data: {
    meta: { title: "Pieces" },
    chapters: [0, 1, 4, 9, 0].map((steps, c) => ({
      id: `c${c}`,
      chapter_title: `Chapter ${c}`,
      chapter_goal: "",
      steps: Array.from({ length: steps }, (_, s) => savedStep(c, s)),
    })),
  },
  app_state: { session_id: "session_1" },
});
const stepIds = (content: ReturnType<typeof readAutosaveContent>) =>
  content?.manual.chapters.map((chapter) => [chapter.id, chapter.steps.map((step) => step.id)]);
const whole = [
  ["c0", []],
  ["c1", ["s1.0"]],
  ["c2", ["s2.0", "s2.1", "s2.2", "s2.3"]],
  ["c3", Array.from({ length: 9 }, (_, s) => `s3.${s}`)],
  ["c4", []],
];
const records = (piece: AutosavePiece) =>
  piece.kind === "chapters" ? piece.chapters.reduce((n, c) => n + 1 + c.steps.length, 0) : piece.kind === "steps" ? piece.steps.length : 0;

describe("an autosave handed over in pieces", () => {
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  it.each([1, 2, 3, 5, 1000])("comes back whole and in order with %i records a piece, none larger", (perPiece) => {
    const pieces = [...autosavePieces(text, perPiece)];
    expect(pieces.map(records).every((n) => n <= perPiece)).toBe(true);
    expect(pieces[0]).toMatchObject({ kind: "head", title: "Pieces", state: { session_id: "session_1" } });
    expect(pieces.at(-1)).toEqual({ kind: "end" });
    expect(stepIds(readAutosaveContent(text, perPiece))).toEqual(whole);
  });

  it.each([
    ["text that is not JSON", "{", [{ kind: "none" }]],
    ["a list", "[1]", [{ kind: "none" }]],
    ["a document without chapters", '{"project_data":{}}', [{ kind: "refused", message: "プロジェクトデータにチャプターがありません", messageKey: "project.noChapters" }]],
  ])("says what is wrong with %s", (_case, input, expected) => {
    expect([...autosavePieces(input)]).toEqual(expected);
  });
});

// A stand-in for the browser's Worker that runs the real worker's reading
// and answers piece by piece, each in a task of its own, or fails to load.
class FakeWorker {
  static made: FakeWorker[] = [];
  static fails = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { message: string; preventDefault(): void }) => void) | null = null;
  terminated = false;

  constructor() {
    FakeWorker.made.push(this);
  }

  postMessage(input: string) {
    if (FakeWorker.fails) {
      setTimeout(() => this.onerror?.({ message: "refused", preventDefault() {} }));
      return;
    }
    for (const piece of autosavePieces(input, 2)) setTimeout(() => this.onmessage?.({ data: structuredClone(piece) }));
  }

  terminate() {
    this.terminated = true;
  }
}

describe("reading an autosave off the window's thread", () => {
  beforeEach(() => {
    FakeWorker.made = [];
    FakeWorker.fails = false;
    vi.stubGlobal("Worker", FakeWorker);
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.unstubAllGlobals());

  it("puts the worker's pieces together and ends the worker", async () => {
    expect(stepIds(await readAutosaveOffThread(text))).toEqual(whole);
    expect(FakeWorker.made[0].terminated).toBe(true);
  });

  it("passes the readers' refusal on", async () => {
    await expect(readAutosaveOffThread('{"project_data":{}}')).rejects.toThrow("チャプター");
    expect(FakeWorker.made[0].terminated).toBe(true);
  });

  it("reads on the page when the worker cannot load", async () => {
    FakeWorker.fails = true;
    expect(stepIds(await readAutosaveOffThread(text))).toEqual(whole);
    await expect(readAutosaveOffThread("{")).resolves.toBeNull();
  });
});
