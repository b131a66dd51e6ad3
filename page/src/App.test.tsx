import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AutosaveSummary } from "@/bridge";
import { MAX_DOCUMENT_LENGTH } from "@/projects/savedReaders";

type CloseHandler = (event: { preventDefault(): void; isPreventDefault(): boolean }) => Promise<void>;

/** The desktop host as the root component sees it: a command table, the settings file and the close event. */
const host = vi.hoisted(() => ({
  commands: {} as Record<string, (args: Record<string, unknown>) => unknown>,
  calls: [] as string[],
  readSettings: (): Promise<unknown> => Promise.resolve(undefined),
  closeHandlers: new Set<CloseHandler>(),
  updateChecks: 0,
}));

vi.mock("@/bridge", async (original) => ({
  storeSetAside: (await original<typeof import("@/bridge")>()).storeSetAside,
  storeLeftInPlace: (await original<typeof import("@/bridge")>()).storeLeftInPlace,
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    host.calls.push(cmd);
    const command = host.commands[cmd];
    if (!command) throw `unexpected command ${cmd}`;
    return command(args);
  },
  loadStore: async () => ({ get: () => host.readSettings(), set: async () => {}, save: async () => {} }),
  onCloseRequested: async (handler: CloseHandler) => {
    host.closeHandlers.add(handler);
    return () => host.closeHandlers.delete(handler);
  },
  closeWindow: vi.fn(async () => {}),
  destroyWindow: vi.fn(async () => {}),
  getAppVersion: async () => "1.0.0",
  openUrl: async () => {},
}));
vi.mock("@/updates/updateFlow", async (original) => ({
  ...(await original<typeof import("@/updates/updateFlow")>()),
  checkForUpdatesSilently: async () => {
    host.updateChecks += 1;
  },
}));
// The main page is the video intake's; here it only has to show which page is up.
vi.mock("@/intake/MainPage", async () => {
  const { MainHeader } = await import("@/account/MainHeader");
  return { MainPage: () => <div data-testid="main-page"><MainHeader /></div> };
});

// The editor page is the editor's; here it only has to show which page is up.
vi.mock("@/editor/EditorPage", () => ({ EditorPage: () => <div data-testid="editor-page" /> }));

// The host's summary of an autosave file, as the page finds it at start.
const autosave: AutosaveSummary = { saved_at: "2026-06-04T10:00:00Z", text_length: 120 };

function hostWith({ authenticated = false, autosaveSummary = null as AutosaveSummary | null } = {}) {
  host.commands = {
    auth_get_status: () => ({ authenticated, email: authenticated ? "a@example.com" : null }),
    auth_logout: () => null,
    auth_send_code: () => ({ message: "sent", expires_in: 600 }),
    auth_verify_code: () => ({ token: "t", user: { id: "u1", email: "a@example.com" } }),
    load_autosave_summary: () => autosaveSummary,
    load_project_index: () => JSON.stringify({ projects: [] }),
  };
}

async function startPage(webViewLanguage = "ja-JP") {
  vi.spyOn(navigator, "language", "get").mockReturnValue(webViewLanguage);
  vi.resetModules();
  const { i18n } = await import("@/i18n");
  const { App } = await import("./App");
  const { ConfirmDialogProvider } = await import("@/ui/ConfirmDialog");
  const { useAppStore } = await import("@/state/appStore");
  const { useAuthStore } = await import("@/account/authStore");
  const { useEditorStore } = await import("@/manual/editorStore");
  const mount = () =>
    render(
      <ConfirmDialogProvider>
        <App />
      </ConfirmDialogProvider>,
    );
  return { i18n, mount, useAppStore, useAuthStore, useEditorStore };
}

beforeEach(() => {
  host.calls = [];
  host.closeHandlers.clear();
  host.readSettings = () => Promise.resolve(undefined);
  host.updateChecks = 0;
  hostWith();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("page start", () => {
  it.each([
    ["ja-JP", "ja"],
    ["en-US", "en"],
  ])("speaks the web view's language %s from the first render", async (tag, expected) => {
    const { i18n } = await startPage(tag);
    expect(i18n.language).toBe(expected);
  });

  it("switches to the stored interface language once the settings are loaded", async () => {
    host.readSettings = async () => ({ preferences: { uiLanguage: "en" } });
    const { i18n, mount } = await startPage("ja-JP");
    mount();
    await vi.waitFor(() => expect(i18n.language).toBe("en"));
  });

  it("keeps the detected language when the settings cannot be read", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    host.readSettings = () => Promise.reject("settings.json を読み込めません");
    const { i18n, mount } = await startPage("ja-JP");
    mount();
    await vi.waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith("[app] failed to load settings:", "settings.json を読み込めません"),
    );
    expect(i18n.language).toBe("ja");
  });

  it("shows the spinner until the first status answer, then the sign-in screen", async () => {
    let answer!: (status: unknown) => void;
    host.commands.auth_get_status = () => new Promise((resolve) => (answer = resolve));
    const { mount } = await startPage();
    mount();
    expect(screen.getByTestId("auth-gate-spinner")).toHaveTextContent("読み込み中...");
    act(() => answer({ authenticated: false, email: null }));
    expect(await screen.findByTestId("login-screen")).toBeInTheDocument();
    expect(host.calls.filter((cmd) => cmd === "auth_get_status")).toHaveLength(1);
  });

  it("counts a failed status query as signed out", async () => {
    host.commands.auth_get_status = () => Promise.reject("データベースエラー: locked");
    const { mount } = await startPage();
    mount();
    expect(await screen.findByTestId("login-screen")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("follows the current page and lays the template editor over it", async () => {
    hostWith({ authenticated: true });
    const { mount, useAppStore } = await startPage();
    mount();
    expect(await screen.findByTestId("main-page")).toBeInTheDocument();
    act(() => useAppStore.getState().setCurrentPage("editor"));
    // The signed-in pages load when first shown.
    expect(await screen.findByTestId("editor-page")).toBeInTheDocument();
    act(() => useAppStore.getState().openTemplateEditor());
    expect(await screen.findByTestId("template-editor")).toBeInTheDocument();
    expect(screen.getByTestId("editor-page")).toBeInTheDocument();
  });
});

describe("recovery offer and sign-out", () => {
  it.each([
    ["no autosave file (or one that is no JSON object)", null],
    ["a file longer than any the page writes", { saved_at: null, text_length: MAX_DOCUMENT_LENGTH + 1 }],
  ])("opens no recovery dialog for %s", async (_case, autosaveSummary) => {
    hostWith({ authenticated: true, autosaveSummary });
    const { mount } = await startPage();
    mount();
    await screen.findByTestId("main-page");
    await waitFor(() => expect(host.calls).toContain("load_autosave_summary"));
    expect(screen.queryByTestId("recovery-dialog")).not.toBeInTheDocument();
  });

  it("logs a failed autosave read and opens nothing", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    hostWith({ authenticated: true });
    host.commands.load_autosave_summary = () => Promise.reject("オートセーブの読み込みに失敗しました: denied");
    const { mount } = await startPage();
    mount();
    await waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith(
        "[app] failed to load autosave:",
        "オートセーブの読み込みに失敗しました: denied",
      ),
    );
    expect(screen.queryByTestId("recovery-dialog")).not.toBeInTheDocument();
  });

  it("keeps the offer behind the sign-in screen, drops it at sign-out and keeps the file", async () => {
    hostWith({ autosaveSummary: autosave });
    const { mount, useAppStore, useAuthStore, useEditorStore } = await startPage();
    mount();
    await screen.findByTestId("login-screen");
    expect(screen.queryByTestId("recovery-dialog")).not.toBeInTheDocument();

    await act(() => useAuthStore.getState().verifyCode("a@example.com", "123456"));
    expect(await screen.findByTestId("recovery-dialog")).toBeInTheDocument();

    act(() => {
      useAppStore.getState().setVideoInfo({
        filename: "demo.mp4",
        filePath: "/videos/demo.mp4",
        durationSec: 42,
        resolution: "1920x1080",
        codec: "H.264",
        fileSize: 1000,
      });
      useAppStore.getState().setCurrentPage("editor");
      useEditorStore.setState({ title: "手順書", isDirty: true });
    });
    const running = new AbortController();
    act(() => useAppStore.getState().setAnalysisAbortController(running));

    await act(() => useAuthStore.getState().logout());
    expect(await screen.findByTestId("login-screen")).toBeInTheDocument();
    expect(useAppStore.getState()).toMatchObject({ currentPage: "main", videoInfo: null });
    expect(useEditorStore.getState()).toMatchObject({ title: "", isDirty: false });
    expect(running.signal.aborted).toBe(true);
    expect(host.calls).not.toContain("delete_autosave");

    await act(() => useAuthStore.getState().verifyCode("a@example.com", "123456"));
    await screen.findByTestId("main-page");
    expect(screen.queryByTestId("recovery-dialog")).not.toBeInTheDocument();
  });

  it("keeps the work and the offer when the service ends the sign-in, and shows them again after the next", async () => {
    hostWith({ authenticated: true, autosaveSummary: autosave });
    const { mount, useAppStore, useAuthStore, useEditorStore } = await startPage("en-US");
    mount();
    expect(await screen.findByTestId("recovery-dialog")).toBeInTheDocument();
    const recording = { filename: "demo.mp4", filePath: "/videos/demo.mp4", durationSec: 42, resolution: "1920x1080", codec: "H.264", fileSize: 1000 };
    act(() => {
      useAppStore.getState().setVideoInfo(recording);
      useAppStore.getState().setTrimRange(5, 30);
      useAppStore.getState().setCurrentPage("editor");
      useEditorStore.setState({ title: "手順書", isDirty: true });
    });

    await act(() => useAuthStore.getState().endLapsedSignIn());
    expect(await screen.findByTestId("login-screen")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Sign-in expired");
    expect(host.calls).toContain("auth_logout");
    expect(useAppStore.getState()).toMatchObject({ currentPage: "editor", videoInfo: recording, trimStartSec: 5, trimEndSec: 30 });
    expect(useEditorStore.getState()).toMatchObject({ title: "手順書", isDirty: true });

    await act(() => useAuthStore.getState().verifyCode("a@example.com", "123456"));
    expect(await screen.findByTestId("editor-page")).toBeInTheDocument();
    expect(screen.getByTestId("recovery-dialog")).toBeInTheDocument();
  });

  it("leaves everything as it was when signing out fails", async () => {
    hostWith({ authenticated: true });
    host.commands.auth_logout = () => Promise.reject("Keychain エラー: JWT 削除失敗: locked");
    const { mount, useAppStore, useAuthStore } = await startPage();
    mount();
    await screen.findByTestId("main-page");
    act(() => useAppStore.getState().setCurrentPage("editor"));
    await act(() => useAuthStore.getState().logout().catch(() => {}));
    expect(screen.getByTestId("editor-page")).toBeInTheDocument();
    expect(useAppStore.getState().currentPage).toBe("editor");
  });
});

describe("silent update check", () => {
  it.each([
    { case: "stored off, loaded before the timer", stored: false, loadedBeforeTimer: true, checks: 0 },
    { case: "stored on, loaded before the timer", stored: true, loadedBeforeTimer: true, checks: 1 },
    { case: "stored off, not loaded when the timer fires", stored: false, loadedBeforeTimer: false, checks: 1 },
  ])("reads the setting when the timer fires: $case", async ({ stored, loadedBeforeTimer, checks }) => {
    vi.useFakeTimers();
    let release!: () => void;
    const file = { preferences: { autoUpdateEnabled: stored } };
    host.readSettings = () =>
      loadedBeforeTimer ? Promise.resolve(file) : new Promise((resolve) => (release = () => resolve(file)));
    const { mount } = await startPage();
    mount();

    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(host.updateChecks).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(host.updateChecks).toBe(checks);
    if (!loadedBeforeTimer) await act(async () => release());
  });

  it("is dropped when the root unmounts first", async () => {
    vi.useFakeTimers();
    const { mount } = await startPage();
    const { unmount } = mount();
    await act(() => vi.advanceTimersByTimeAsync(3000));
    unmount();
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.updateChecks).toBe(0);
  });
});

describe("window close", () => {
  async function requestClose() {
    let prevented = false;
    const event = { preventDefault: () => void (prevented = true), isPreventDefault: () => prevented };
    const [handler] = [...host.closeHandlers];
    let done!: Promise<void>;
    await act(async () => {
      done = handler(event);
    });
    return { done, event };
  }

  it("keeps exactly one handler across language switches", async () => {
    hostWith({ authenticated: true });
    const { mount, i18n } = await startPage();
    mount();
    await screen.findByTestId("main-page");
    await act(() => i18n.changeLanguage("en"));
    await act(() => i18n.changeLanguage("ja"));
    expect(host.closeHandlers.size).toBe(1);
  });

  it.each([
    ["unsaved editor changes", { isDirty: true }],
    ["a manual no project holds yet, already autosaved", { isDirty: false, isSaved: false }],
  ])("asks over %s and closes on the confirming button", async (_case, editorState) => {
    const user = userEvent.setup();
    hostWith({ authenticated: true });
    const { mount, useAppStore, useEditorStore } = await startPage();
    const { closeWindow } = await import("@/bridge");
    vi.mocked(closeWindow).mockClear();
    mount();
    await screen.findByTestId("main-page");
    act(() => {
      useAppStore.getState().setCurrentPage("editor");
      useEditorStore.setState(editorState);
    });

    const { done, event } = await requestClose();
    const dialog = await screen.findByTestId("confirm-dialog");
    expect(dialog).toHaveTextContent("未保存の変更があります。保存せずに閉じますか？");
    expect(event.isPreventDefault()).toBe(true);
    await user.click(screen.getByRole("button", { name: "保存せずに閉じる" }));
    await done;
    expect(closeWindow).toHaveBeenCalledTimes(1);
  });
});
