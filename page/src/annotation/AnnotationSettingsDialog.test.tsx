import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";

const bridge = vi.hoisted(() => ({ saved: [] as unknown[], failWrites: false, loadStore: vi.fn() }));
vi.mock("@/bridge", () => bridge);

import { defaultSettings } from "@/model/settings";
import { SettingsSaveErrorNotice } from "@/settings/SettingsSaveErrorNotice";
import { useSettingsStore } from "@/settings/settingsStore";
import { AnnotationSettingsDialog } from "./AnnotationSettingsDialog";

beforeEach(async () => {
  await act(() => i18n.changeLanguage("en"));
  bridge.saved = [];
  bridge.failWrites = false;
  bridge.loadStore.mockResolvedValue({
    get: async () => undefined,
    set: async (_key: string, value: unknown) => void bridge.saved.push(value),
    save: async () => (bridge.failWrites ? Promise.reject("書き込みに失敗しました: disk full") : undefined),
  });
  useSettingsStore.setState({ settings: defaultSettings(), saveError: null });
});

function renderOpen() {
  const onOpenChange = vi.fn();
  render(
    <>
      <AnnotationSettingsDialog open onOpenChange={onOpenChange} />
      <SettingsSaveErrorNotice />
    </>,
  );
  return onOpenChange;
}

const annotation = () => useSettingsStore.getState().settings.annotation;
const switchOf = (testId: string) => screen.getByTestId(testId);

// Dialogs with many controls render slowly on a busy machine; the checks wait for content, not time.
describe("annotation settings dialog", { timeout: 30000 }, () => {
  it("shows a fresh settings object as its defaults", () => {
    renderOpen();
    expect(switchOf("settings-auto-annotation")).toHaveAttribute("aria-checked", "false");
    for (const id of ["settings-enable-rect", "settings-enable-arrow", "settings-enable-blur", "settings-enable-text"]) {
      expect(switchOf(id)).toHaveAttribute("aria-checked", "true");
    }
    expect(screen.getByTestId("settings-text-font")).toHaveValue("メイリオ");
    expect(screen.getByTestId("settings-text-font-size")).toHaveValue(16);
  });

  it("names every control by its label", () => {
    renderOpen();
    const named = (role: string, name: string) => screen.getByRole(role, { name }).getAttribute("data-testid");
    expect(named("switch", "AI Auto Annotation")).toBe("settings-auto-annotation");
    expect(named("switch", "Text")).toBe("settings-enable-text");
    expect(named("combobox", "Font:")).toBe("settings-text-font");
    expect(named("spinbutton", "Size:")).toBe("settings-text-font-size");
    expect(named("group", "BG:")).toBe("settings-text-bg-color");
  });

  it("hides a tool's controls while it is off and shows the kept colour again", async () => {
    renderOpen();
    await userEvent.click(within(screen.getByTestId("settings-rect-color")).getByTitle("#00CC00"));
    expect(annotation().defaultRectColor).toBe("#00CC00");
    await userEvent.click(switchOf("settings-enable-rect"));
    expect(screen.queryByTestId("settings-rect-color")).toBeNull();
    await userEvent.click(switchOf("settings-enable-rect"));
    expect(screen.getByTestId("settings-rect-color")).toBeInTheDocument();
    expect(annotation().defaultRectColor).toBe("#00CC00");

    await userEvent.click(switchOf("settings-enable-text"));
    for (const id of ["settings-text-color", "settings-text-bg-color", "settings-text-font", "settings-text-font-size"]) {
      expect(screen.queryByTestId(id)).toBeNull();
    }
    expect(switchOf("settings-enable-arrow")).toBeEnabled();
  });

  it.each([
    ["60", 48],
    ["3", 8],
    ["24", 24],
    ["", 16],
    ["abc", 16],
  ])("stores the size typed key by key as %j as %d once the box is left", async (typed, stored) => {
    renderOpen();
    const box = screen.getByTestId("settings-text-font-size");
    // The dialog moves the focus to its first control once it has opened; wait for that first.
    await waitFor(() => expect(document.activeElement).not.toBe(document.body));
    await userEvent.tripleClick(box);
    await userEvent.keyboard(typed ? typed : "{Backspace}");
    await userEvent.tab();
    expect(annotation().defaultDescriptionFontSize).toBe(stored);
  });

  it("stores the none background as the empty text and the font value whatever the language", async () => {
    renderOpen();
    const background = screen.getByTestId("settings-text-bg-color");
    await userEvent.click(background.querySelector('button[title="None"]')!);
    expect(annotation().defaultDescriptionBgColor).toBe("");
    await userEvent.selectOptions(screen.getByTestId("settings-text-font"), "Yu Gothic");
    expect(annotation().defaultDescriptionFont).toBe("游ゴシック");
    await userEvent.click(switchOf("settings-auto-annotation"));
    expect(useSettingsStore.getState().settings.template.enableAutoAnnotation).toBe(true);
    await waitFor(() => expect(bridge.saved.length).toBeGreaterThan(0));
  });

  it("closes by its button, keeping what was stored", async () => {
    const onOpenChange = renderOpen();
    await userEvent.click(switchOf("settings-enable-blur"));
    await userEvent.click(screen.getByTestId("annotation-settings-close-button"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(annotation().enableBlur).toBe(false);
  });

  it("tells the user when a change could not be written", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.failWrites = true;
    renderOpen();
    await userEvent.click(switchOf("settings-enable-arrow"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save settings: 書き込みに失敗しました: disk full");
    expect(annotation().enableArrow).toBe(false);
  });
});
