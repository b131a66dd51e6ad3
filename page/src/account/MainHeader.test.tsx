import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("@/bridge", () => bridge);

import { initialAppState, useAppStore } from "@/state/appStore";
import { initialAuthState, useAuthStore } from "./authStore";
import { MainHeader } from "./MainHeader";

beforeEach(async () => {
  await act(() => i18n.changeLanguage("ja"));
  bridge.invoke.mockReset();
  useAppStore.setState(initialAppState());
  useAuthStore.setState({ ...initialAuthState(), isAuthenticated: true, user: { id: "", email: "a@example.com" } });
});

async function choose(menu: string, entry: string) {
  await userEvent.click(screen.getByTestId(menu));
  await userEvent.click(await screen.findByTestId(entry));
  await waitFor(() => expect(screen.queryByTestId(entry)).not.toBeInTheDocument());
}

describe("main header", () => {
  it("opens the general settings tab through the page's callback", async () => {
    const onOpenSettings = vi.fn();
    render(<MainHeader onOpenSettings={onOpenSettings} />);
    await choose("header-settings-menu", "header-open-general-settings");
    expect(onOpenSettings).toHaveBeenCalledWith("general");
  });

  it("asks the page to open the annotation settings", async () => {
    const onAnnotationSettingsClick = vi.fn();
    render(<MainHeader onAnnotationSettingsClick={onAnnotationSettingsClick} />);
    await choose("header-settings-menu", "header-open-annotation-settings");
    expect(onAnnotationSettingsClick).toHaveBeenCalledTimes(1);
  });

  it("only closes the menu for an entry whose callback is missing", async () => {
    const before = useAppStore.getState();
    render(<MainHeader />);
    await choose("header-settings-menu", "header-open-annotation-settings");
    await choose("header-settings-menu", "header-open-general-settings");
    // Nothing opened and nothing was asked of the host; the menu still works.
    expect(useAppStore.getState()).toEqual(before);
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByTestId("header-settings-menu")).toBeEnabled();
  });

  it("opens the template editor over the page", async () => {
    render(<MainHeader />);
    await choose("header-settings-menu", "header-open-template-editor");
    expect(useAppStore.getState().isTemplateEditorOpen).toBe(true);
  });

  it("signs out at once, without asking", async () => {
    bridge.invoke.mockResolvedValue(null);
    render(<MainHeader />);
    expect(screen.getByTestId("header-account-menu")).toHaveTextContent("a@example.com");
    await choose("header-account-menu", "header-logout");
    expect(bridge.invoke).toHaveBeenCalledWith("auth_logout", {});
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(screen.queryByTestId("header-account-menu")).not.toBeInTheDocument();
  });

  it("reports nothing when signing out fails", async () => {
    bridge.invoke.mockRejectedValue("Keychain エラー: JWT 削除失敗: locked");
    render(<MainHeader />);
    await choose("header-account-menu", "header-logout");
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, error: "Keychain エラー: JWT 削除失敗: locked" });
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});
