import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";

const bridge = vi.hoisted(() => ({
  saved: [] as unknown[],
  loadStore: vi.fn(),
  getAppVersion: vi.fn(),
  openUrl: vi.fn(),
  privacyPolicyUrl: () => "https://privacy.example.test/changed/privacy-policy.html",
}));
vi.mock("@/bridge", () => bridge);

import { defaultSettings } from "@/model/settings";
import { SettingsDialog } from "./SettingsDialog";
import { useSettingsShortcut } from "./settingsShortcut";
import { useSettingsStore } from "./settingsStore";
import { type UpdateState, useUpdaterStore } from "@/updates/updateFlow";
import { updateStatusLine } from "./UpdateSection";

/** A page hosting the dialog the way the main page does, shortcut included. */
function HostPage() {
  const [open, setOpen] = useState(false);
  useSettingsShortcut(() => setOpen(true));
  return (
    <>
      <input aria-label="title field" />
      <SettingsDialog open={open} onOpenChange={setOpen} initialTab="general" />
    </>
  );
}

function renderOpen() {
  const onOpenChange = vi.fn();
  const view = render(<SettingsDialog open onOpenChange={onOpenChange} />);
  return { onOpenChange, ...view };
}

const select = (testId: string) => screen.getByTestId(testId) as HTMLSelectElement;

beforeEach(async () => {
  await act(() => i18n.changeLanguage("ja"));
  bridge.saved = [];
  bridge.loadStore.mockResolvedValue({
    get: async () => undefined,
    set: async (_key: string, value: unknown) => void bridge.saved.push(value),
    save: async () => {},
  });
  bridge.getAppVersion.mockReset().mockResolvedValue("2.4.0");
  bridge.openUrl.mockReset().mockResolvedValue(undefined);
  useSettingsStore.setState({ settings: defaultSettings(), saveError: null });
  useUpdaterStore.getState().reset();
});

describe("general tab", () => {
  it.each([
    [1, "1.0"],
    [2, "2.0"],
    [3, "3.0"],
    [0.5, "0.5"],
  ])("shows the stored candidate interval %d as %j", (stored, shown) => {
    useSettingsStore.setState({
      settings: { ...defaultSettings(), preferences: { ...defaultSettings().preferences, candidateIntervalSec: stored } },
    });
    renderOpen();
    expect(select("settings-candidate-interval").value).toBe(shown);
    expect(select("settings-candidate-interval").selectedOptions[0].textContent).toBe(`${shown}秒`);
  });

  it("stores the chosen interval as a number in the whole settings object", async () => {
    renderOpen();
    await userEvent.selectOptions(select("settings-candidate-interval"), "2.5");
    expect(useSettingsStore.getState().settings.preferences.candidateIntervalSec).toBe(2.5);
    await waitFor(() => expect(bridge.saved).toHaveLength(1));
    expect(bridge.saved[0]).toMatchObject({ preferences: { candidateIntervalSec: 2.5 }, template: expect.any(Object) });
  });

  it("switches the interface language at once and stays open", async () => {
    const { onOpenChange } = renderOpen();
    await userEvent.selectOptions(select("settings-ui-language"), "en");
    expect(await screen.findByRole("heading", { name: "Settings" })).toBeInTheDocument();
    expect(useSettingsStore.getState().settings.preferences.uiLanguage).toBe("en");
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it.each([
    ["ja-JP", "ja"],
    ["en-US", "en"],
    ["fr-FR", "en"],
  ])("follows the system language %s for the choice auto", async (tag, expected) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(tag);
    await act(() => i18n.changeLanguage(expected === "ja" ? "en" : "ja"));
    renderOpen();
    await userEvent.selectOptions(select("settings-ui-language"), "auto");
    expect(i18n.language).toBe(expected);
  });

  it("offers the audio languages with auto first and stores the choices", async () => {
    renderOpen();
    const audio = [...select("settings-audio-language").options].map((option) => option.value);
    expect(audio).toEqual(["auto", "ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"]);
    await userEvent.selectOptions(select("settings-output-language"), "ko");
    await userEvent.click(screen.getByTestId("settings-auto-update"));
    expect(useSettingsStore.getState().settings.preferences).toMatchObject({
      outputLanguage: "ko",
      autoUpdateEnabled: false,
    });
  });
});

describe("update status line", () => {
  const t = ((key: string, values?: Record<string, string>) =>
    values ? `${key} ${JSON.stringify(values)}` : key) as Parameters<typeof updateStatusLine>[1];
  const update = { version: "1.2.0" };

  it.each<[UpdateState, string | null, string]>([
    [{ kind: "checking" }, "bg-amber-500", "update.manualCheck.checking"],
    [{ kind: "available", update }, "bg-teal-500", 'update.dialog.available {"version":"1.2.0"}'],
    [{ kind: "upToDate" }, "bg-green-500", "update.manualCheck.upToDate"],
    [{ kind: "error", error: { kind: "network", message: "timeout" } }, "bg-red-500", "update.error.network"],
    [{ kind: "error", error: { kind: "signature", message: "bad sig" } }, "bg-red-500", "update.error.signature"],
    [{ kind: "idle" }, null, "update.manualCheck.label"],
    [{ kind: "downloading", update, downloaded: 10, total: null }, null, "update.manualCheck.label"],
    [{ kind: "installing", update }, null, "update.manualCheck.label"],
  ])("for %j", (state, dot, text) => {
    expect(updateStatusLine(state, t)).toEqual({ dot, text });
  });

  it.each<[UpdateState, boolean]>([
    [{ kind: "checking" }, true],
    [{ kind: "downloading", update: { version: "1.2.0" }, downloaded: 0, total: null }, true],
    [{ kind: "installing", update: { version: "1.2.0" } }, true],
    [{ kind: "idle" }, false],
    [{ kind: "error", error: { kind: "unknown", message: "" } }, false],
  ])("disables the manual check while busy: %j", (state, disabled) => {
    useUpdaterStore.getState().setState(state);
    renderOpen();
    expect(screen.getByTestId("settings-manual-update-check").hasAttribute("disabled")).toBe(disabled);
  });
});

describe("accessible names", () => {
  it.each([
    ["combobox", "UI言語", "settings-ui-language"],
    ["combobox", "音声言語", "settings-audio-language"],
    ["combobox", "出力言語", "settings-output-language"],
    ["combobox", "候補画像の間隔", "settings-candidate-interval"],
    ["switch", "自動更新", "settings-auto-update"],
    ["button", "閉じる", "settings-close-button"],
  ] as const)("the %s %j is the control %s", (role, name, testId) => {
    renderOpen();
    expect(screen.getByRole(role, { name })).toBe(screen.getByTestId(testId));
  });

  it("describes the update switch", () => {
    renderOpen();
    expect(screen.getByTestId("settings-auto-update")).toHaveAccessibleDescription("起動時に自動でアップデートを確認します");
  });
});

describe("dialog", () => {
  it.each([
    ["the close button", () => userEvent.click(screen.getByTestId("settings-close-button"))],
    ["Escape", () => userEvent.keyboard("{Escape}")],
  ])("asks its owner to close on %s", async (_case, close) => {
    const { onOpenChange } = renderOpen();
    await close();
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("shows the host's version, asked once however often it opens", async () => {
    const { rerender } = renderOpen();
    expect(await screen.findByText("Quorvalent v2.4.0")).toBeInTheDocument();
    rerender(<SettingsDialog open={false} onOpenChange={() => {}} />);
    rerender(<SettingsDialog open onOpenChange={() => {}} />);
    expect(await screen.findByTestId("settings-version")).toHaveTextContent("Quorvalent v2.4.0");
    expect(bridge.getAppVersion).toHaveBeenCalledTimes(1);
  });

  it("keeps the built-in version when the host cannot say", async () => {
    bridge.getAppVersion.mockRejectedValue("not supported");
    renderOpen();
    await waitFor(() => expect(bridge.getAppVersion).toHaveBeenCalled());
    expect(screen.getByTestId("settings-version")).toHaveTextContent("Quorvalent v1.0.0");
  });

  it("opens on Ctrl+\",\" and Cmd+\",\" even from a text field, and stays open when pressed again", async () => {
    render(<HostPage />);
    const field = screen.getByLabelText("title field");
    field.focus();
    const first = fireEvent.keyDown(field, { key: ",", ctrlKey: true });
    expect(first).toBe(false);
    expect(await screen.findByTestId("settings-dialog")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: ",", metaKey: true });
    expect(screen.getByTestId("settings-general-tab")).toBeInTheDocument();
    fireEvent.keyDown(window, { key: "," });
    expect(screen.getByTestId("settings-dialog")).toBeInTheDocument();
  });

  it("ignores a comma without the modifier", () => {
    render(<HostPage />);
    expect(fireEvent.keyDown(window, { key: "," })).toBe(true);
    expect(screen.queryByTestId("settings-dialog")).not.toBeInTheDocument();
  });
});

describe("legal links", () => {
  it("opens the privacy policy in the browser and keeps the dialog", async () => {
    const { onOpenChange } = renderOpen();
    await userEvent.click(screen.getByRole("button", { name: "プライバシーポリシー" }));
    expect(bridge.openUrl).toHaveBeenCalledWith("https://privacy.example.test/changed/privacy-policy.html");
    expect(onOpenChange).not.toHaveBeenCalled();
  });

  it("logs a refused privacy-policy address and shows nothing", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    bridge.openUrl.mockRejectedValue("url not allowed");
    renderOpen();
    await userEvent.click(screen.getByRole("button", { name: "プライバシーポリシー" }));
    await waitFor(() => expect(warn).toHaveBeenCalledWith("[license] failed to open privacy policy:", "url not allowed"));
  });

  it.each(["使用許諾契約（EULA）", "サードパーティライセンス"])("closes only the viewer of %s on Escape", async (link) => {
    const { onOpenChange } = renderOpen();
    await userEvent.click(screen.getByRole("button", { name: link }));
    await screen.findByTestId("license-viewer-modal");

    await userEvent.keyboard("{Escape}");
    expect(screen.queryByTestId("license-viewer-modal")).not.toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();

    await userEvent.keyboard("{Escape}");
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("shows the licence agreement and closes it together with the dialog", async () => {
    const { rerender } = renderOpen();
    await userEvent.click(screen.getByRole("button", { name: "使用許諾契約（EULA）" }));
    expect(await screen.findByTestId("license-viewer-modal")).toHaveTextContent("Quorvalent ソフトウェア使用許諾契約書");
    rerender(<SettingsDialog open={false} onOpenChange={() => {}} />);
    rerender(<SettingsDialog open onOpenChange={() => {}} />);
    await screen.findByTestId("settings-dialog");
    expect(screen.queryByTestId("license-viewer-modal")).not.toBeInTheDocument();
  });
});

describe("stored preferences of the wrong type", () => {
  it.each<[string, Record<string, unknown>]>([
    ["an interval as text", { candidateIntervalSec: "2" }],
    ["an interval of null", { candidateIntervalSec: null }],
    ["an interval as an object", { candidateIntervalSec: { seconds: 2 } }],
    ["languages as numbers and null", { uiLanguage: 1, audioLanguage: null, outputLanguage: 3 }],
    ["the update switch as text", { autoUpdateEnabled: "false" }],
  ])("opens with %s and shows the defaults", async (_case, preferences) => {
    bridge.loadStore.mockResolvedValue({
      get: async () => ({ settingsVersion: 1, preferences }),
      set: async () => {},
      save: async () => {},
    });
    await useSettingsStore.getState().loadSettings();
    renderOpen();
    expect(select("settings-candidate-interval").value).toBe("1.0");
    expect(select("settings-ui-language").value).toBe("auto");
    expect(select("settings-audio-language").value).toBe("auto");
    expect(select("settings-output-language").value).toBe("ja");
    expect(screen.getByTestId("settings-auto-update")).toHaveAttribute("aria-checked", "true");
  });
});
