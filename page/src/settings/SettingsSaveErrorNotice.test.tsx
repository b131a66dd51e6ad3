import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { SettingsSaveErrorNotice } from "./SettingsSaveErrorNotice";
import { useSettingsStore } from "./settingsStore";

const bridge = vi.hoisted(() => ({
  loadStore: vi.fn(async () => ({
    get: async () => undefined,
    set: async () => undefined,
    delete: async () => false,
    save: async () => Promise.reject("書き込みに失敗しました: No space left on device (os error 28)"),
  })),
}));
vi.mock("@/bridge", () => bridge);

describe("settings save error notice", () => {
  it("tells the user about a write that failed behind a caller that did not wait, until dismissed", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await act(() => i18n.changeLanguage("en"));
    render(<SettingsSaveErrorNotice />);
    expect(screen.queryByTestId("settings-save-error")).toBeNull();

    await act(() => useSettingsStore.getState().updatePreferences({ uiLanguage: "en" }).catch(() => {}));

    expect(screen.getByRole("alert")).toHaveTextContent(
      "Could not save settings: 書き込みに失敗しました: No space left on device (os error 28)",
    );
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByTestId("settings-save-error")).toBeNull();
  });
});
