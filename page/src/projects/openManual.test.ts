import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { fakeProjectHost, type FakeProjectHost } from "./fakeProjectHost";
import { openManual } from "./openManual";

let host: FakeProjectHost;
const manual = { title: "解析結果", chapters: [{ id: "c1", chapterTitle: "One", chapterGoal: "", steps: [] }] };

beforeEach(() => {
  host = fakeProjectHost();
  host.install();
  useAppStore.setState({ ...initialAppState(), sessionId: "session_1", screenshotDir: "/tmp/Quorvalent/session_1/screenshots" });
  useEditorStore.getState().resetEditor();
});

describe("opening a manual in the editor", () => {
  it("takes an analysis result as unsaved work and puts it in the autosave at once", async () => {
    openManual({ manual });
    expect(useAppStore.getState().currentPage).toBe("editor");
    await vi.waitFor(() => expect(host.autosaveText).not.toBeNull());
    const written = JSON.parse(host.autosaveText!);
    expect([written.project_data.meta.title, written.app_state.session_id]).toEqual(["解析結果", "session_1"]);
    expect(hasUnsavedWork(useEditorStore.getState())).toBe(true);
  });
});
