import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({ loadStore: vi.fn() }));
vi.mock("@/bridge", () => bridge);

afterEach(() => vi.unstubAllGlobals());

async function startPage(webViewLanguage: string) {
  vi.stubGlobal("navigator", { ...navigator, language: webViewLanguage });
  vi.resetModules();
  const { i18n } = await import("@/i18n");
  const { App } = await import("./App");
  return { i18n, App };
}

describe("page start", () => {
  it.each([
    ["ja-JP", "ja"],
    ["en-US", "en"],
  ])("speaks the web view's language %s from the first render", async (tag, expected) => {
    bridge.loadStore.mockResolvedValue({ get: async () => undefined });
    const { i18n } = await startPage(tag);
    expect(i18n.language).toBe(expected);
  });

  it("switches to the stored interface language once the settings are loaded", async () => {
    bridge.loadStore.mockResolvedValue({ get: async () => ({ preferences: { uiLanguage: "en" } }) });
    const { i18n, App } = await startPage("ja-JP");
    render(<App />);
    expect(screen.getByTestId("main-area")).toBeInTheDocument();
    await vi.waitFor(() => expect(i18n.language).toBe("en"));
  });

  it("keeps the detected language when the settings cannot be read", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.loadStore.mockRejectedValue("settings.json を読み込めません");
    const { i18n, App } = await startPage("ja-JP");
    render(<App />);
    await vi.waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith("[app] failed to load settings:", "settings.json を読み込めません"),
    );
    expect(i18n.language).toBe("ja");
  });
});
