import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import type { DownloadEvent } from "@/bridge/updater";

const host = vi.hoisted(() => ({
  download: async (_emit: (event: DownloadEvent) => void): Promise<unknown> => null,
  relaunch: vi.fn(async () => {}),
  downloads: 0,
}));
vi.mock("@/bridge/invoke", async () => {
  const { FakeChannel } = await import("@/test/fakeChannel");
  return {
    Channel: FakeChannel,
    invokeFacility: async (cmd: string, args: Record<string, unknown>) => {
      if (cmd !== "plugin:updater|download_and_install") throw `unexpected command ${cmd}`;
      host.downloads += 1;
      const channel = args.onEvent as { onmessage: (event: DownloadEvent) => void };
      return host.download((event) => channel.onmessage(event));
    },
  };
});
vi.mock("@/bridge", () => ({ relaunch: host.relaunch }));

import { useEditorStore } from "@/manual/editorStore";
import { initialAppState, useAppStore } from "@/state/appStore";
import { ConfirmDialogProvider } from "@/ui/ConfirmDialog";
import { UpdateDialog } from "./UpdateDialog";
import { type UpdateState, useUpdaterStore } from "./updateFlow";
import { Update } from "@/bridge/updater";

const update = { version: "1.0.1", body: "Line one\n  indented" };

function offer(body: string | null = "Faster exports") {
  useUpdaterStore
    .getState()
    .setState({ kind: "available", update: new Update({ rid: 1, currentVersion: "1.0.0", version: "1.0.1", body, rawJson: {} }) });
}

function renderDialog(templateChanged = false) {
  return render(
    <ConfirmDialogProvider>
      <UpdateDialog templateChanged={() => templateChanged} />
    </ConfirmDialogProvider>,
  );
}

const kind = () => useUpdaterStore.getState().state.kind;

beforeEach(async () => {
  await act(() => i18n.changeLanguage("ja"));
  useUpdaterStore.getState().reset();
  useAppStore.setState(initialAppState());
  useEditorStore.getState().resetEditor();
  host.download = async () => null;
  host.relaunch.mockReset().mockResolvedValue(undefined);
  host.downloads = 0;
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("what the dialog shows", () => {
  it.each<[UpdateState]>([[{ kind: "idle" }], [{ kind: "checking" }], [{ kind: "upToDate" }]])(
    "stays closed while $kind",
    (state) => {
      useUpdaterStore.getState().setState(state);
      renderDialog();
      expect(screen.queryByTestId("update-dialog")).not.toBeInTheDocument();
    },
  );

  it("offers the version with its notes, line breaks kept", () => {
    useUpdaterStore.getState().setState({ kind: "available", update });
    renderDialog();
    const dialog = screen.getByTestId("update-dialog");
    expect(dialog).toHaveTextContent("アプリの更新");
    expect(dialog).toHaveTextContent("新しいバージョン 1.0.1 が利用可能です");
    expect(screen.getByTestId("update-notes").textContent).toBe("Line one\n  indented");
    expect(screen.getByTestId("update-later-button")).toHaveTextContent("後で");
    expect(screen.getByTestId("update-install-button")).toHaveTextContent("更新する");
  });

  it.each([null, ""])("shows no notes box for notes %j", (body) => {
    offer(body);
    renderDialog();
    expect(screen.queryByTestId("update-notes")).not.toBeInTheDocument();
  });

  it.each<[number, number | null, string, string | null]>([
    [0, null, "30%", null],
    [4096, null, "30%", null],
    [4096, 0, "30%", null],
    [450, 1000, "45%", "45%"],
    [1500, 1000, "100%", "100%"],
  ])("while %d of %s bytes are in, the bar stands at %s", (downloaded, total, width, label) => {
    useUpdaterStore.getState().setState({ kind: "downloading", update, downloaded, total });
    renderDialog();
    expect(screen.getByTestId("update-dialog")).toHaveTextContent("ダウンロード中...");
    expect(screen.getByTestId("update-progress-fill").style.width).toBe(width);
    expect(screen.queryByTestId("update-progress-percent")?.textContent ?? null).toBe(label);
    expect(screen.getByTestId("update-dialog").querySelectorAll("button")).toHaveLength(0);
  });

  it("offers no button while installing", () => {
    useUpdaterStore.getState().setState({ kind: "installing", update });
    renderDialog();
    expect(screen.getByTestId("update-dialog")).toHaveTextContent("インストール中です。まもなく再起動します");
    expect(screen.getByTestId("update-dialog").querySelectorAll("button")).toHaveLength(0);
  });

  it.each([
    ["network", "更新サーバーに接続できませんでした。"],
    ["signature", "更新ファイルの検証に失敗しました。"],
    ["unknown", "更新処理中に不明なエラーが発生しました。"],
  ] as const)("shows a %s failure by its kind, not its text", (errorKind, text) => {
    useUpdaterStore.getState().setState({ kind: "error", error: { kind: errorKind, message: "curl: raw text" } });
    renderDialog();
    expect(screen.getByTestId("update-error-message")).toHaveTextContent(text);
    expect(screen.getByTestId("update-dialog")).not.toHaveTextContent("raw text");
  });
});

describe("closing", () => {
  it.each<[string, UpdateState, () => Promise<unknown>]>([
    ["Later", { kind: "available", update }, () => userEvent.click(screen.getByTestId("update-later-button"))],
    ["Escape on the offer", { kind: "available", update }, () => userEvent.keyboard("{Escape}")],
    [
      "Close on a failure",
      { kind: "error", error: { kind: "network", message: "x" } },
      () => userEvent.click(screen.getByTestId("update-error-close-button")),
    ],
    ["Escape on a failure", { kind: "error", error: { kind: "network", message: "x" } }, () => userEvent.keyboard("{Escape}")],
  ])("%s returns to idle", async (_case, state, close) => {
    useUpdaterStore.getState().setState(state);
    renderDialog();
    await close();
    expect(kind()).toBe("idle");
    await waitFor(() => expect(screen.queryByTestId("update-dialog")).not.toBeInTheDocument());
  });

  it.each<UpdateState>([
    { kind: "downloading", update, downloaded: 10, total: 100 },
    { kind: "installing", update },
  ])("Escape is ignored while $kind", async (state) => {
    useUpdaterStore.getState().setState(state);
    renderDialog();
    await userEvent.keyboard("{Escape}");
    expect(useUpdaterStore.getState().state).toBe(state);
    expect(screen.getByTestId("update-dialog")).toBeInTheDocument();
  });
});

describe("installing", () => {
  it("follows the download to the restart", async () => {
    let finish: () => void = () => {};
    host.download = (emit) =>
      new Promise((resolve) => {
        emit({ event: "Started", data: { contentLength: 200 } });
        emit({ event: "Progress", data: { chunkLength: 50 } });
        finish = () => {
          emit({ event: "Progress", data: { chunkLength: 150 } });
          emit({ event: "Finished" });
          resolve(null);
        };
      });
    offer();
    renderDialog();
    await userEvent.click(screen.getByTestId("update-install-button"));
    expect(await screen.findByTestId("update-progress-percent")).toHaveTextContent("25%");

    await act(async () => finish());
    expect(screen.getByTestId("update-dialog")).toHaveTextContent("インストール中です。まもなく再起動します");
    expect(host.relaunch).toHaveBeenCalledTimes(1);
  });

  it("shows a refused download as a signature failure and does not restart", async () => {
    host.download = () => Promise.reject("Signature verification failed: the installer does not match its signature");
    offer();
    renderDialog();
    await userEvent.click(screen.getByTestId("update-install-button"));
    expect(await screen.findByTestId("update-error-message")).toHaveTextContent("更新ファイルの検証に失敗しました。");
    expect(host.relaunch).not.toHaveBeenCalled();
  });

  it.each<[string, "main" | "editor", boolean]>([
    ["the main page with edits", "main", true],
    ["the editor without edits", "editor", false],
  ])("starts at once on %s", async (_case, page, isDirty) => {
    useAppStore.getState().setCurrentPage(page);
    useEditorStore.setState({ isDirty });
    offer();
    renderDialog();
    await userEvent.click(screen.getByTestId("update-install-button"));
    await waitFor(() => expect(host.relaunch).toHaveBeenCalled());
    expect(screen.queryByTestId("confirm-dialog")).not.toBeInTheDocument();
  });

  it.each<[string, "main" | "editor", boolean, boolean]>([
    ["unsaved edits", "editor", true, false],
    ["a changed template in the template editor", "main", false, true],
  ])("asks first over %s, and goes on when told to", async (_case, page, isDirty, templateChanged) => {
    useAppStore.getState().setCurrentPage(page);
    useEditorStore.setState({ isDirty });
    offer();
    renderDialog(templateChanged);
    await userEvent.click(screen.getByTestId("update-install-button"));
    const question = await screen.findByTestId("confirm-dialog");
    expect(question).toHaveTextContent("未保存の変更があります");
    expect(question).toHaveTextContent("エディタに未保存の変更があります。");
    expect(screen.getByTestId("confirm-cancel-button")).toHaveTextContent("キャンセル");
    expect(screen.getByTestId("confirm-ok-button")).toHaveTextContent("そのまま更新");
    expect(host.downloads).toBe(0);

    await userEvent.click(screen.getByTestId("confirm-ok-button"));
    await waitFor(() => expect(host.relaunch).toHaveBeenCalled());
    expect(host.downloads).toBe(1);
  });

  it.each<[string, () => Promise<unknown>]>([
    ["Cancel", () => userEvent.click(screen.getByTestId("confirm-cancel-button"))],
    ["Escape", () => userEvent.keyboard("{Escape}")],
  ])("%s on the question keeps the offer", async (_case, refuse) => {
    useAppStore.getState().setCurrentPage("editor");
    useEditorStore.setState({ isDirty: true });
    offer();
    renderDialog();
    await userEvent.click(screen.getByTestId("update-install-button"));
    await screen.findByTestId("confirm-dialog");
    await refuse();
    await waitFor(() => expect(screen.queryByTestId("confirm-dialog")).not.toBeInTheDocument());
    expect(kind()).toBe("available");
    expect(screen.getByTestId("update-install-button")).toBeInTheDocument();
    expect(host.downloads).toBe(0);
  });
});
