import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Profiler } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useEditorStore } from "@/manual/editorStore";
import { renderRecorder } from "@/test/renderedComponents";
import { PreviewDialog } from "./PreviewDialog";

const composers = vi.hoisted(() => ({ slide: vi.fn(), word: vi.fn() }));
vi.mock("./offThread", () => ({
  composeOffThread: (kind: string, ...rest: unknown[]) => (kind === "slides" ? composers.slide(...rest) : composers.word(...rest)),
  prepareOffThread: () => {},
}));
vi.mock("./stepImages", () => ({ collectStepImages: async () => ({ images: {}, missingSteps: [] }) }));

let made = 0;
// Dialog tests click through real widgets; a busy machine needs more than the default time.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  made = 0;
  composers.slide.mockResolvedValue({ bytes: new Uint8Array([1]), mimeType: "application/pdf" });
  composers.word.mockResolvedValue({ bytes: new Uint8Array([2]), mimeType: "application/pdf" });
  vi.spyOn(URL, "createObjectURL").mockImplementation(() => `blob:pdf-${++made}`);
  vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
  act(() => useEditorStore.setState({ title: "手順書", chapters: [] }));
});

const frameSrc = (id: string) => screen.getByTestId(id).getAttribute("src");

describe("PreviewDialog", () => {
  it("shows both PDFs in the viewer, fitted to the width, and refits both frames", async () => {
    render(<PreviewDialog open onOpenChange={() => {}} />);
    await waitFor(() => expect(screen.getByTestId("preview-iframe-slide")).toBeInTheDocument());
    expect(frameSrc("preview-iframe-slide")).toBe("blob:pdf-1#toolbar=0&view=FitH");
    // The hidden document waits until the shown viewer has loaded.
    await waitFor(() => expect(URL.createObjectURL).toHaveBeenCalledTimes(2));
    expect(screen.queryByTestId("preview-iframe-word")).toBeNull();
    fireEvent.load(screen.getByTestId("preview-iframe-slide"));
    expect(frameSrc("preview-iframe-word")).toBe("blob:pdf-2#toolbar=0&view=FitH");
    expect(screen.getByTestId("preview-iframe-word")).toHaveClass("hidden");
    await userEvent.click(screen.getByTestId("preview-fit-height"));
    await userEvent.click(screen.getByTestId("preview-tab-word"));
    expect(frameSrc("preview-iframe-word")).toBe("blob:pdf-2#toolbar=0&view=FitV");
    expect(screen.getByTestId("preview-iframe-slide")).toHaveClass("hidden");
  });

  it("shows the slide PDF as soon as it is composed, while the document PDF is still being composed", async () => {
    let finishWord: (document: unknown) => void = () => {};
    composers.word.mockImplementationOnce(() => new Promise((resolve) => (finishWord = resolve)));
    render(<PreviewDialog open onOpenChange={() => {}} />);
    await waitFor(() => expect(frameSrc("preview-iframe-slide")).toBe("blob:pdf-1#toolbar=0&view=FitH"));
    expect(composers.slide.mock.invocationCallOrder[0]).toBeLessThan(composers.word.mock.invocationCallOrder[0]);
    await userEvent.click(screen.getByTestId("preview-tab-word"));
    expect(screen.getByTestId("preview-loading")).toBeInTheDocument();
    act(() => finishWord({ bytes: new Uint8Array([2]), mimeType: "application/pdf" }));
    await waitFor(() => expect(frameSrc("preview-iframe-word")).toBe("blob:pdf-2#toolbar=0&view=FitH"));
    expect(screen.queryByTestId("preview-loading")).toBeNull();
  });

  it("closing releases the PDFs and reopening starts afresh on the slide tab fitted to the width", async () => {
    const { rerender } = render(<PreviewDialog open onOpenChange={() => {}} />);
    await waitFor(() => expect(URL.createObjectURL).toHaveBeenCalledTimes(2));
    await userEvent.click(screen.getByTestId("preview-fit-height"));
    rerender(<PreviewDialog open={false} onOpenChange={() => {}} />);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:pdf-1");
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:pdf-2");
    rerender(<PreviewDialog open onOpenChange={() => {}} />);
    await waitFor(() => expect(frameSrc("preview-iframe-slide")).toBe("blob:pdf-3#toolbar=0&view=FitH"));
  });

  it("draws nothing while closed as the manual changes, and composes afresh for a change while open", async () => {
    composers.slide.mockClear();
    const recorder = renderRecorder();
    const dialog = (open: boolean) => (
      <Profiler id="preview" onRender={recorder.onRender}>
        <PreviewDialog open={open} onOpenChange={() => {}} />
      </Profiler>
    );
    const { container, rerender } = render(dialog(false));
    recorder.start(container);
    act(() => useEditorStore.setState({ title: "改訂版", chapters: [{ id: "c1", chapterTitle: "準備", chapterGoal: "", steps: [] }] }));
    expect(recorder.drawn().has("PreviewDialog")).toBe(false);

    rerender(dialog(true));
    await waitFor(() => expect(composers.slide).toHaveBeenCalledTimes(1));
    expect(composers.slide.mock.calls[0][0]).toMatchObject({ title: "改訂版" });
    act(() => useEditorStore.setState({ title: "第三版" }));
    await waitFor(() => expect(composers.slide).toHaveBeenCalledTimes(2));
  });

  it("a failed composition shows its message, and retry composes again", async () => {
    composers.slide.mockRejectedValueOnce(new Error("Invalid image: logo"));
    render(<PreviewDialog open onOpenChange={() => {}} />);
    await waitFor(() => expect(screen.getByTestId("preview-error")).toHaveTextContent("Invalid image: logo"));
    await userEvent.click(screen.getByTestId("preview-retry-button"));
    await waitFor(() => expect(screen.getByTestId("preview-iframe-slide")).toBeInTheDocument());
  });

  it.each([
    ["Escape", () => userEvent.keyboard("{Escape}")],
    ["the close button", () => userEvent.click(screen.getByTestId("preview-close-button"))],
  ])("%s while generating closes the dialog and ends the composing", async (_, requestClose) => {
    let signal: AbortSignal | undefined;
    composers.word.mockImplementationOnce((_input: unknown, options: { signal: AbortSignal }) => {
      signal = options.signal;
      return new Promise(() => {});
    });
    const onOpenChange = vi.fn();
    render(<PreviewDialog open onOpenChange={onOpenChange} />);
    await waitFor(() => expect(signal).toBeDefined());
    await requestClose();
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(signal?.aborted).toBe(true);
  });
});
