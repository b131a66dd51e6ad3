import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import { useEditorStore } from "@/manual/editorStore";
import { AUTOSAVE_INTERVAL_MS, autosaveNow, discardAutosave, readAutosave, startAutosaveTimer, stopAutosaveTimer } from "./autosave";
import { fakeProjectHost, type FakeProjectHost } from "./fakeProjectHost";
import { useProjectNotices } from "./projectNotices";
import { useSetAsideNotices } from "./setAsideNotices";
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

describe("reading the autosave", () => {
  it.each([
    ["no file", null, null],
    ["an empty file", "", null],
    ["text that is not JSON", '{"project_data":', null],
    ["a bare number", "42", null],
    ["a list", "[]", null],
    ["a JSON null", "null", null],
    ["a document", '{"project_data":{},"app_state":{}}', { project_data: {}, app_state: {} }],
    ["a document larger than any the page writes", `{"pad":"${"x".repeat(MAX_DOCUMENT_LENGTH)}"}`, null],
  ])("gives %s as %j", async (_case, text, expected) => {
    host.autosaveText = text;
    await expect(readAutosave()).resolves.toEqual(expected);
  });

  it("gives a file the host set aside as none, and leaves its notice", async () => {
    useSetAsideNotices.setState({ notices: [] });
    host.autosaveText = "[[[[";
    host.setAside.set("load_autosave", {
      set_aside: { file: "temp_edit.json", kept_as: "temp_edit.json.bak", reason: "the JSON text nests deeper than 512 levels" },
    });
    await expect(readAutosave()).resolves.toBeNull();
    expect(useSetAsideNotices.getState().notices).toEqual([{ kind: "autosave", keptAs: "temp_edit.json.bak" }]);
    await expect(readAutosave()).resolves.toBeNull();
    expect(useSetAsideNotices.getState().notices).toHaveLength(1);
  });

  it("passes a failing command on", async () => {
    host.failures.set("load_autosave", "オートセーブの読み込みに失敗しました: denied");
    await expect(readAutosave()).rejects.toBe("オートセーブの読み込みに失敗しました: denied");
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
