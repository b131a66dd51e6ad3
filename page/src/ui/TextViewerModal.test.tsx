import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { TextViewerModal } from "./TextViewerModal";

const bridge = vi.hoisted(() => ({ openUrl: vi.fn() }));
vi.mock("@/bridge", () => bridge);

beforeEach(() => {
  bridge.openUrl.mockReset();
  bridge.openUrl.mockResolvedValue(undefined);
});

function show(content: string, format = "markdown", onClose = vi.fn()) {
  render(<TextViewerModal open title="Licences" content={content} format={format} onClose={onClose} />);
  return { body: screen.getByTestId("license-viewer-body"), onClose };
}

describe("text viewer", () => {
  it("shows raw HTML in markdown as literal text, never as markup", () => {
    const { body } = show('Before\n\n<img src="x" onerror="alert(1)"><b>bold?</b>\n\nAfter');
    expect(body.querySelector("img")).toBeNull();
    expect(body.querySelector("b")).toBeNull();
    expect(body).toHaveTextContent('<img src="x" onerror="alert(1)"><b>bold?</b>');
  });

  it("renders GitHub tables and strikethrough", () => {
    const { body } = show("| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~");
    expect(within(body).getByRole("table")).toBeInTheDocument();
    expect(body.querySelector("del")).toHaveTextContent("gone");
  });

  it.each([
    ["a bare web address", "See https://ffmpeg.org for details", "https://ffmpeg.org", "https://ffmpeg.org"],
    ["a mail address", "[mail](mailto:support@velmaren.example)", "mail", "mailto:support@velmaren.example"],
    ["a relative address", "[notes](docs/notes.md)", "notes", "docs/notes.md"],
    ["a script address", "[click](javascript:alert(1))", "click", null],
    ["a file address", "[file](file:///etc/passwd)", "file", null],
  ])("opens %s only when its scheme is allowed", async (_name, markdown, linkText, opened) => {
    show(markdown);
    await userEvent.click(screen.getByRole("button", { name: linkText }));
    if (opened === null) expect(bridge.openUrl).not.toHaveBeenCalled();
    else expect(bridge.openUrl).toHaveBeenCalledWith(opened);
    expect(screen.getByTestId("license-viewer-modal")).toBeInTheDocument();
  });

  it("logs a link that cannot be opened and stays open", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    bridge.openUrl.mockRejectedValue("not allowed");
    show("https://example.org");
    await userEvent.click(screen.getByRole("button", { name: "https://example.org" }));
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[license-viewer] failed to open link:", "not allowed"));
  });

  it("shows plain text as written, markup included", () => {
    const { body } = show("第1条\n   1. <b>x</b>", "plain");
    expect(body.querySelector("pre")?.textContent).toBe("第1条\n   1. <b>x</b>");
  });

  it.each([
    ["Escape", () => userEvent.keyboard("{Escape}")],
    ["the backdrop", () => userEvent.click(screen.getByTestId("license-viewer-backdrop"))],
  ])("asks the owner to close on %s but not on a click inside the panel", async (_name, close) => {
    const { body, onClose } = show("text", "plain");
    await userEvent.click(body);
    expect(onClose).not.toHaveBeenCalled();
    await close();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("renders nothing and listens to nothing while closed", async () => {
    const onClose = vi.fn();
    render(<TextViewerModal open={false} title="t" content="c" format="plain" onClose={onClose} />);
    expect(screen.queryByTestId("license-viewer-modal")).toBeNull();
    await userEvent.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
  });
});
