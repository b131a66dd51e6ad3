import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { fakeProjectHost, type FakeProjectHost } from "./fakeProjectHost";
import { useProjectNotices } from "./projectNotices";
import { isSessionScreenshotsFolder, restoreAutosave } from "./restoreAutosave";

let host: FakeProjectHost;
const FOLDER = "/tmp/quorvalent-0/Quorvalent/session_17/screenshots";
const stored = (appState: Record<string, unknown>) => ({
  project_data: {
    metadata: { processed_at: "2025-01-31T09:05:07.123Z", video_info: { filename: "ignored.mp4" } },
    meta: { title: "Restored" },
    chapters: [{ id: "c1", chapter_title: "One", chapter_goal: "", steps: [] }],
  },
  app_state: {
    current_project_id: null,
    session_id: "session_17",
    screenshot_dir: FOLDER,
    video_filename: "rec.mp4",
    duration_sec: 90,
    resolution: "1280x720",
    trim_start_sec: 2.5,
    trim_end_sec: 30,
    ...appState,
  },
});

beforeEach(() => {
  host = fakeProjectHost();
  host.install();
  useAppStore.setState(initialAppState());
  useEditorStore.getState().resetEditor();
  useProjectNotices.getState().clearAll();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("the screenshots folder an autosave may name", () => {
  it.each([
    [FOLDER, "session_17", true],
    ["/home/u/.cache/Quorvalent/session_17/screenshots", "session_17", true],
    ["/tmp/quorvalent-0/Quorvalent/session_18/screenshots", "session_17", false],
    ["/tmp/quorvalent-0/Quorvalent/session_17/screenshots/../../../../home/u", "session_17", false],
    ["/tmp/quorvalent-0/Quorvalent/session_17/../session_17/screenshots", "session_17", false],
    ["/home/u/Documents", "session_17", false],
    ["Quorvalent/session_17/screenshots", "session_17", false],
    ["/Quorvalent/session_17/screenshots", "session_17", false],
    ["/tmp/x/Quorvalent/../screenshots", "..", false],
    ["/tmp/x/Quorvalent/a/b/screenshots", "a/b", false],
  ])("%s for %s: %s", (folder, sessionId, expected) => {
    expect(isSessionScreenshotsFolder(folder, sessionId)).toBe(expected);
  });
});

describe("restoring an autosave", () => {
  it("loads the manual as unsaved work with its session and writes it to the autosave anew", async () => {
    host.autosaveText = JSON.stringify(stored({ current_project_id: "p-1" }));
    await restoreAutosave();
    const editor = useEditorStore.getState();
    expect([editor.title, editor.chapters.length, hasUnsavedWork(editor)]).toEqual(["Restored", 1, true]);
    expect(useAppStore.getState()).toMatchObject({
      videoInfo: { filename: "rec.mp4", filePath: "", durationSec: 90, resolution: "1280x720", codec: "", fileSize: 0 },
      trimStartSec: 2.5,
      trimEndSec: 30,
      sessionId: "session_17",
      screenshotDir: FOLDER,
      currentProjectId: "p-1",
      currentPage: "editor",
    });
    expect(useProjectNotices.getState().restoredWithoutImages).toBe(false);
    await vi.waitFor(() => expect(useEditorStore.getState().isDirty).toBe(false));
    const rewritten = JSON.parse(host.autosaveText!);
    expect([rewritten.project_data.meta.title, rewritten.app_state.session_id, rewritten.app_state.current_project_id]).toEqual(["Restored", "session_17", "p-1"]);
    expect(hasUnsavedWork(useEditorStore.getState())).toBe(true);
  });

  it("leaves a never-saved manual without project id", async () => {
    useAppStore.setState({ currentProjectId: null });
    host.autosaveText = JSON.stringify(stored({ current_project_id: "" }));
    await restoreAutosave();
    expect(useAppStore.getState().currentProjectId).toBeNull();
  });

  it("restores without images and says so when the folder is not the session's own", async () => {
    host.autosaveText = JSON.stringify(stored({ screenshot_dir: "/home/u/secrets" }));
    await restoreAutosave();
    expect(useAppStore.getState()).toMatchObject({ sessionId: null, screenshotDir: null, currentPage: "editor" });
    expect(useProjectNotices.getState().restoredWithoutImages).toBe(true);
  });

  it("keeps the file it came from when writing it anew fails", async () => {
    host.failures.set("save_autosave", "disk full");
    const text = JSON.stringify(stored({}));
    host.autosaveText = text;
    await restoreAutosave();
    expect(useAppStore.getState().currentPage).toBe("editor");
    await vi.waitFor(() => expect(useProjectNotices.getState().autosaveError).toContain("disk full"));
    expect(host.autosaveText).toBe(text);
    expect(useEditorStore.getState().isDirty).toBe(true);
  });

  it("says how many stored values it left out", async () => {
    const older = stored({});
    older.project_data.chapters[0] = { ...older.project_data.chapters[0], chapter_title: 7 } as never;
    host.autosaveText = JSON.stringify(older);
    await restoreAutosave();
    expect(useProjectNotices.getState().leftOutOnOpen).toBe(1);
  });

  it("refuses a file gone since the offer and changes nothing", async () => {
    host.autosaveText = null;
    await expect(restoreAutosave()).rejects.toThrow("プロジェクトデータの読み込みに失敗しました");
    expect(useAppStore.getState().currentPage).toBe("main");
  });

  it("refuses a file without chapters and changes nothing", async () => {
    const broken = stored({});
    delete (broken.project_data as Partial<typeof broken.project_data>).chapters;
    const text = JSON.stringify(broken);
    host.autosaveText = text;
    await expect(restoreAutosave()).rejects.toThrow("チャプター");
    expect(useAppStore.getState().currentPage).toBe("main");
    expect(host.autosaveText).toBe(text);
  });
});
