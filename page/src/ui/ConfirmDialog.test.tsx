import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { type ConfirmFunction, ConfirmDialogProvider, useConfirm } from "./ConfirmDialog";

function renderProvider() {
  let confirm!: ConfirmFunction;
  function Grab() {
    confirm = useConfirm();
    return <button type="button">outside</button>;
  }
  render(
    <ConfirmDialogProvider>
      <Grab />
    </ConfirmDialogProvider>,
  );
  return {
    ask: (message: string, options?: Parameters<ConfirmFunction>[1]) => {
      let answer!: Promise<boolean>;
      act(() => {
        answer = confirm(message, options);
      });
      return answer;
    },
  };
}

describe("confirm dialog", () => {
  it("answers a replaced question with false and only the newer one with OK", async () => {
    const { ask } = renderProvider();
    const first = ask("first question");
    const second = ask("second question");

    await expect(first).resolves.toBe(false);
    expect(await screen.findByText("second question")).toBeInTheDocument();
    expect(screen.queryByText("first question")).not.toBeInTheDocument();

    await userEvent.click(screen.getByTestId("confirm-ok-button"));
    await expect(second).resolves.toBe(true);
    await waitFor(() => expect(screen.queryByTestId("confirm-dialog")).not.toBeInTheDocument());
  });

  it.each([
    ["the cancel button", async () => userEvent.click(screen.getByTestId("confirm-cancel-button"))],
    ["Escape", async () => userEvent.keyboard("{Escape}")],
    ["a press on the overlay", async () => userEvent.click(document.querySelector("[data-slot=dialog-overlay]")!)],
    ["a press beside the panel", async () => userEvent.click(screen.getByTestId("confirm-dialog").parentElement!)],
  ])("answers false on %s", async (_name, dismiss) => {
    const { ask } = renderProvider();
    const answer = ask("Leave?");
    await screen.findByTestId("confirm-dialog");
    await dismiss();
    await expect(answer).resolves.toBe(false);
  });

  it("shows the given labels unchanged and a visible title when one is given", async () => {
    await act(() => i18n.changeLanguage("en"));
    const { ask } = renderProvider();
    void ask("未保存の変更があります。", { title: "確認", kind: "warning", okLabel: "保存せずに閉じる" });
    const dialog = await screen.findByTestId("confirm-dialog");
    expect(screen.getByTestId("confirm-ok-button")).toHaveTextContent("保存せずに閉じる");
    expect(screen.getByTestId("confirm-cancel-button")).toHaveTextContent("Cancel");
    expect(dialog).toHaveAccessibleName("確認");
    expect(screen.getByRole("heading", { name: "確認" })).not.toHaveClass("sr-only");
  });

  it("names the dialog for screen readers only when no title is given", async () => {
    await act(() => i18n.changeLanguage("ja"));
    const { ask } = renderProvider();
    void ask("line one\nline two");
    const dialog = await screen.findByTestId("confirm-dialog");
    expect(dialog).toHaveAccessibleName("確認");
    expect(screen.getByRole("heading", { name: "確認" })).toHaveClass("sr-only");
    expect(screen.getByText(/line one/)).toHaveClass("whitespace-pre-line");
    expect(screen.getByTestId("confirm-ok-button")).toHaveTextContent("OK");
  });

  it("refuses to work outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useConfirm())).toThrow(
      "useConfirm は ConfirmDialogProvider 配下でのみ使用できます",
    );
  });
});
