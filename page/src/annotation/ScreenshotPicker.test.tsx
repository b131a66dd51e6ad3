import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/state/appStore";
import { i18n } from "@/i18n";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("@/bridge", () => bridge);
const rendered = vi.hoisted(() => (_session: string, imageId: string | null) =>
  imageId ? `data:image/png;base64,${imageId}` : "");
vi.mock("./useRenderedImage", () => ({
  useRenderedImage: rendered,
  useRenderedThumbnail: rendered,
}));

import { ScreenshotPicker } from "./ScreenshotPicker";

beforeEach(async () => {
  await act(() => i18n.changeLanguage("en"));
  bridge.invoke.mockReset();
  useAppStore.setState({ sessionId: "session_1" });
});

function renderPicker(open = true) {
  const onOpenChange = vi.fn();
  const onSelect = vi.fn();
  const view = render(<ScreenshotPicker open={open} onOpenChange={onOpenChange} onSelect={onSelect} />);
  const reopen = (next: boolean) =>
    view.rerender(<ScreenshotPicker open={next} onOpenChange={onOpenChange} onSelect={onSelect} />);
  return { onOpenChange, onSelect, reopen };
}

// Dialogs with many controls render slowly on a busy machine; the checks wait for content, not time.
describe("screenshot picker", { timeout: 30000 }, () => {
  it("lists the session's screenshots, leaving imported files out", async () => {
    bridge.invoke.mockResolvedValue(["img_0001", "img_0001_c1", "manual_1700000000000", "img_0002"]);
    renderPicker();
    await screen.findByTestId("screenshot-picker-grid");
    expect(bridge.invoke).toHaveBeenCalledWith("list_screenshots", { sessionId: "session_1" });
    const thumbs = screen.getAllByRole("button").filter((b) => b.dataset.testid?.startsWith("screenshot-thumb-"));
    expect(thumbs.map((b) => b.dataset.testid)).toEqual([
      "screenshot-thumb-img_0001",
      "screenshot-thumb-img_0001_c1",
      "screenshot-thumb-img_0002",
    ]);
  });

  it.each([
    ["an empty folder", () => bridge.invoke.mockResolvedValue([])],
    ["a failed listing", () => bridge.invoke.mockRejectedValue("スクリーンショットディレクトリの読み込みに失敗しました: denied")],
  ])("shows the empty state for %s", async (_name, arrange) => {
    arrange();
    renderPicker();
    expect(await screen.findByTestId("screenshot-picker-empty")).toHaveTextContent("No screenshots available");
  });

  it("confirms only a clicked thumbnail, then closes; reopening starts without a selection", async () => {
    bridge.invoke.mockResolvedValue(["img_0001", "img_0002"]);
    const { onSelect, onOpenChange, reopen } = renderPicker();
    const confirm = await screen.findByTestId("screenshot-picker-confirm");
    expect(confirm).toBeDisabled();
    expect(screen.getByText("Select an image")).toBeInTheDocument();

    await userEvent.click(screen.getByTestId("screenshot-thumb-img_0002"));
    await userEvent.click(screen.getByTestId("screenshot-thumb-img_0002"));
    expect(screen.getByTestId("screenshot-thumb-img_0002")).toHaveAttribute("aria-pressed", "true");
    await userEvent.click(confirm);
    expect(onSelect).toHaveBeenCalledWith("img_0002");
    expect(onOpenChange).toHaveBeenCalledWith(false);

    reopen(false);
    reopen(true);
    await screen.findByTestId("screenshot-picker-grid");
    expect(screen.getByTestId("screenshot-picker-confirm")).toBeDisabled();
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
  });

  it("drops a listing that arrives after the picker closed", async () => {
    bridge.invoke.mockResolvedValueOnce(["img_0001"]);
    const { reopen } = renderPicker();
    await screen.findByTestId("screenshot-picker-grid");

    let answer: (ids: string[]) => void = () => {};
    bridge.invoke.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    reopen(false);
    reopen(true);
    reopen(false);
    await act(async () => answer(["img_0009"]));
    bridge.invoke.mockResolvedValueOnce(["img_0001"]);
    reopen(true);
    await screen.findByTestId("screenshot-picker-grid");
    expect(screen.queryByTestId("screenshot-thumb-img_0009")).toBeNull();
  });
});
