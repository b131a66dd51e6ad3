import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import { useEditorStore } from "@/manual/editorStore";
import {
  AUTOSAVE_INTERVAL_MS,
  autosaveNow,
  discardAutosave,
  findAutosave,
  readAutosave,
  startAutosaveTimer,
  stopAutosaveTimer,
} from "./autosave";
import { fakeProjectHost, type FakeProjectHost } from "./fakeProjectHost";
import { useProjectNotices } from "./projectNotices";
import { useSetAsideNotices } from "@/state/setAsideNotices";
import { MAX_DOCUMENT_LENGTH } from "./savedReaders";

let host: FakeProjectHost;
const writes = () => host.calls.filter((c) => c.cmd === "save_autosave").length;
const edit = (title: string) => useEditorStore.setState({ title, isDirty: true });

beforeEach(() => {
  host = fakeProjectHost();
  host.install();
  useAppStore.setState({ ...initialAppState(), sessionId: "session_1", screenshotDir: "/m/Quorvalent/session_1/screenshots" });
  useEditorStore.getState().resetEditor();
  useProjectNotices.getState().clearAll();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  stopAutosaveTimer();
  vi.useRealTimers();
});

const SAVED_AT = "2025-01-31T09:05:07.123Z";
const savedStep = (s: number) => ({
  id: `s${s}`,
  step_title: `Step ${s}`,
  goal: "",
  actions: ["Click"],
  notes: [],
  image_id: `img_${s}`,
  image_time: "00:01",
  is_manual: false,
  candidate_image_ids: [],
  annotations: [],
});
const document = (title: string, stepCount: number) =>
  JSON.stringify({
    project_data: {
      metadata: { processed_at: SAVED_AT },
      meta: { title },
      chapters: [{ id: "c1", chapter_title: "One", chapter_goal: "", steps: Array.from({ length: stepCount }, (_, s) => savedStep(s)) }],
    },
    app_state: { session_id: "session_1", video_filename: "rec.mp4", duration_sec: 12, trim_start_sec: 0, trim_end_sec: 12 },
  });

describe("finding the autosave at start", () => {
  it.each([
    ["no file", null, null],
    ["an empty file", null, ""],
    ["text that is not JSON", null, '{"project_data":'],
    ["a list", null, "[]"],
    ["a document without a time", { savedAt: null }, '{"project_data":{},"app_state":{}}'],
    ["an ordinary document", { savedAt: SAVED_AT }, document("Manual", 3)],
  ])("gives %s as %j, reading none of it on the page", async (_case, expected, text) => {
    host.autosaveText = text;
    await expect(findAutosave()).resolves.toEqual(expected);
    expect(host.calls.map((c) => c.cmd)).toEqual(["load_autosave_summary"]);
  });

  it("gives a document larger than any the page writes as none", async () => {
    host.autosaveSummary = { saved_at: SAVED_AT, text_length: MAX_DOCUMENT_LENGTH + 1 };
    await expect(findAutosave()).resolves.toBeNull();
    host.autosaveSummary = { saved_at: SAVED_AT, text_length: MAX_DOCUMENT_LENGTH };
    await expect(findAutosave()).resolves.toEqual({ savedAt: SAVED_AT });
  });

  it("gives a file the host set aside as none, and leaves its notice", async () => {
    useSetAsideNotices.setState({ notices: [] });
    host.autosaveText = "[[[[";
    host.setAside.set("load_autosave_summary", {
      set_aside: { file: "temp_edit.json", kept_as: "temp_edit.json.bak", reason: "the JSON text nests deeper than 512 levels" },
    });
    await expect(findAutosave()).resolves.toBeNull();
    expect(useSetAsideNotices.getState().notices).toEqual([{ kind: "autosave", keptAs: "temp_edit.json.bak" }]);
    await expect(findAutosave()).resolves.toBeNull();
    expect(useSetAsideNotices.getState().notices).toHaveLength(1);
  });

  it("passes a failing command on", async () => {
    host.failures.set("load_autosave_summary", "オートセーブの読み込みに失敗しました: denied");
    await expect(findAutosave()).rejects.toBe("オートセーブの読み込みに失敗しました: denied");
  });
});

describe("reading the autosave whole", () => {
  const long = "長い説明😀 ".repeat(2_000_000 / 7);

  it.each([
    ["an ordinary document", document("Manual", 3), "Manual", 3],
    ["a title of millions of characters", document(long, 1), long, 1],
    ["ten thousand steps, in several pieces", document("Many", 10_000), "Many", 10_000],
  ])("reads %s without losing a character or a step", async (_case, text, title, stepCount) => {
    host.autosaveText = text;
    const content = await readAutosave();
    expect(content?.manual.title).toBe(title);
    expect(content?.manual.chapters[0].steps).toHaveLength(stepCount);
    expect(content?.manual.chapters[0].steps.at(-1)?.stepTitle).toBe(`Step ${stepCount - 1}`);
    expect(content?.state).toMatchObject({ session_id: "session_1", video_filename: "rec.mp4", trim_end_sec: 12 });
  });

  it.each([
    ["no file", null],
    ["text that is not JSON", '{"project_data":'],
    ["a bare number", "42"],
    ["a JSON null", "null"],
  ])("gives %s as none", async (_case, text) => {
    host.autosaveText = text;
    await expect(readAutosave()).resolves.toBeNull();
  });

  it("refuses a document without chapters with the reader's message", async () => {
    host.autosaveText = '{"project_data":{"meta":{"title":"x"}},"app_state":{}}';
    await expect(readAutosave()).rejects.toThrow("プロジェクトデータにチャプターがありません");
  });

  it("discards the file", async () => {
    host.autosaveText = "{}";
    await discardAutosave();
    expect(host.autosaveText).toBeNull();
  });
});

describe("an autosave pass", () => {
  it("writes a changed manual once and then nothing until the next change", async () => {
    await autosaveNow();
    expect(writes()).toBe(0);
    edit("First");
    await autosaveNow();
    await autosaveNow();
    expect(writes()).toBe(1);
    const written = JSON.parse(host.autosaveText!);
    expect(written.project_data.meta.title).toBe("First");
    expect(written.app_state).toMatchObject({ current_project_id: null, session_id: "session_1" });
    expect(useEditorStore.getState().isDirty).toBe(false);
  });

  it("keeps the manual changed when an edit came in during the write", async () => {
    edit("Before");
    const write = host.hold("save_autosave");
    const pass = autosaveNow();
    await vi.waitFor(() => expect(host.calls.length).toBe(1));
    edit("During");
    write.release();
    await pass;
    expect(useEditorStore.getState().isDirty).toBe(true);
    await autosaveNow();
    expect(JSON.parse(host.autosaveText!).project_data.meta.title).toBe("During");
  });

  it("shows a quiet notice when the write fails and tries again at the next pass", async () => {
    edit("Changed");
    host.failures.set("save_autosave", "オートセーブの書き込みに失敗しました: full");
    await expect(autosaveNow()).resolves.toBeUndefined();
    expect(useEditorStore.getState().isDirty).toBe(true);
    expect(useProjectNotices.getState().autosaveError).toBe("オートセーブの書き込みに失敗しました: full");
    host.failures.clear();
    await autosaveNow();
    expect(useEditorStore.getState().isDirty).toBe(false);
    expect(useProjectNotices.getState().autosaveError).toBeNull();
  });
});

describe("the autosave timer", () => {
  it("runs its first pass one period after the start, and only one timer at a time", async () => {
    vi.useFakeTimers();
    edit("Changed");
    startAutosaveTimer();
    startAutosaveTimer();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS - 1);
    expect(writes()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toBe(1);
    edit("Again");
    stopAutosaveTimer();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_INTERVAL_MS * 2);
    expect(writes()).toBe(1);
  });
});
