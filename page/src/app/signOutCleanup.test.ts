import { describe, expect, it, vi } from "vitest";

const calls = vi.hoisted(() => [] as string[]);

vi.mock("@/projects/autosave", () => ({ stopAutosaveTimer: () => calls.push("stopAutosaveTimer") }));
vi.mock("@/services/screenshotCache", () => ({ clearScreenshotCache: () => calls.push("clearScreenshotCache") }));
vi.mock("@/manual/commandHistory", () => ({ commandHistory: { clear: () => calls.push("commandHistory.clear") } }));
vi.mock("@/manual/editorStore", () => ({
  useEditorStore: { getState: () => ({ resetEditor: () => calls.push("resetEditor") }) },
}));
vi.mock("@/state/appStore", () => ({
  useAppStore: { getState: () => ({ resetForLogout: () => calls.push("resetForLogout") }) },
}));

import { cleanUpAfterSignOut } from "./signOutCleanup";

describe("sign-out clean-up", () => {
  it("stops the autosave before it empties what the autosave would write, and drops the recovery last", () => {
    cleanUpAfterSignOut(() => calls.push("dropRecovery"));
    expect(calls).toEqual([
      "stopAutosaveTimer",
      "commandHistory.clear",
      "clearScreenshotCache",
      "resetEditor",
      "resetForLogout",
      "dropRecovery",
    ]);
  });
});
