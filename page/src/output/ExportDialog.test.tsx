import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/state/appStore";
import { defaultSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { useEditorStore } from "@/manual/editorStore";
import { ExportDialog, toggleFormat } from "./ExportDialog";

const host = vi.hoisted(() => ({
  saveDialog: vi.fn(),
  invoke: vi.fn(),
  generateDocument: vi.fn(),
  prepareDocument: vi.fn(),
  collectStepImages: vi.fn(),
  prepare: vi.fn(),
  release: vi.fn(),
}));
vi.mock("@/bridge", () => ({ saveDialog: host.saveDialog, invoke: host.invoke }));
vi.mock("./generateDocument", () => ({ generateDocument: host.generateDocument, prepareDocument: host.prepareDocument }));
vi.mock("./stepImages", () => ({
  collectExportPictures: host.collectStepImages,
  prepareExportPictures: host.prepare,
  releaseExportPictures: host.release,
}));

// Dialog tests click through real widgets; a busy machine needs more than the default time.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  for (const fn of Object.values(host)) fn.mockReset();
  host.saveDialog.mockImplementation(async ({ defaultPath }: { defaultPath: string }) => `/out/${defaultPath}`);
  host.invoke.mockResolvedValue(null);
  host.generateDocument.mockImplementation(async (format: string) => ({ bytes: new Uint8Array([1, 2]), pictures: [], mimeType: format }));
  host.collectStepImages.mockResolvedValue({ images: {}, missingSteps: [], heldTokens: ["token-1"] });
  host.prepare.mockResolvedValue(undefined);
  act(() => useEditorStore.setState({ title: "手順書", chapters: [] }));
  act(() => useSettingsStore.setState({ settings: defaultSettings() }));
});

function setLogoFile(bytes: Uint8Array) {
  const settings = defaultSettings();
  act(() => useSettingsStore.setState({ settings: { ...settings, template: { ...settings.template, logoPath: "/brand/logo.png" } } }));
  host.invoke.mockImplementation(async (command: string) => (command === "read_file_binary" ? bytes : null));
}

async function exportWith(clicks: string[]) {
  const onOpenChange = vi.fn();
  render(<ExportDialog open onOpenChange={onOpenChange} />);
  const user = userEvent.setup();
  for (const format of clicks) await user.click(screen.getByTestId(`export-format-${format}`));
  await user.click(screen.getByTestId("export-generate-button"));
  await waitFor(() => expect(screen.getByTestId("export-dialog").dataset.status).not.toBe("generating"));
  return { onOpenChange, status: screen.getByTestId("export-dialog").dataset.status };
}

const written = () => host.invoke.mock.calls.map(([command, args]) => `${command} ${args.filePath}`);

describe("format selection", () => {
  it.each([
    [["pdf"], "pdf", ["pdf"]],
    [["pdf", "docx"], "pdf", ["docx"]],
    [["docx", "pptx"], "pdf", ["docx", "pptx", "pdf"]],
  ] as const)("%j toggling %s gives %j", (selection, format, after) => {
    expect(toggleFormat([...selection], format)).toEqual(after);
  });
});

describe("export", () => {
  it("processes formats in the order they were chosen, each with its own save dialog", async () => {
    const { status } = await exportWith(["docx", "pptx", "pdf", "pdf"]);
    expect(status).toBe("completed");
    expect(written()).toEqual([
      "write_export_document /out/手順書.docx",
      "write_export_document /out/手順書.pptx",
      "write_export_document /out/手順書.pdf",
    ]);
    // Each chosen format's composer was readied before the first one composed.
    expect(new Set(host.prepareDocument.mock.calls.map(([format]) => format))).toEqual(new Set(["pdf", "docx", "pptx"]));
    expect(host.prepareDocument.mock.invocationCallOrder[0]).toBeLessThan(host.generateDocument.mock.invocationCallOrder[0]);
    // The drawings the host held for the export are let go once it ends.
    expect(host.release).toHaveBeenCalledExactlyOnceWith(["token-1"]);
    expect(host.saveDialog.mock.calls[0][0]).toEqual({
      defaultPath: "手順書.docx",
      filters: [{ name: "Word", extensions: ["docx"] }],
    });
    expect(screen.queryByTestId("export-error")).toBeNull();
    // The pictures were drawn ahead from the moment it opened, until the export began.
    expect(host.prepare).toHaveBeenCalledOnce();
    const [, , stop] = host.prepare.mock.calls[0];
    expect(stop.aborted).toBe(true);
    expect(host.prepare.mock.invocationCallOrder[0]).toBeLessThan(host.collectStepImages.mock.invocationCallOrder[0]);
  });

  it("proposes document.* for an untitled manual and ends idle when every dialog is cancelled", async () => {
    act(() => useEditorStore.setState({ title: "" }));
    host.saveDialog.mockResolvedValue(null);
    const { status } = await exportWith(["docx", "pptx"]);
    expect(status).toBe("idle");
    expect(host.saveDialog.mock.calls.map(([o]) => o.defaultPath)).toEqual(["document.pdf", "document.docx", "document.pptx"]);
    expect(host.generateDocument).not.toHaveBeenCalled();
  });

  it.each([
    [
      "the host refuses one write: its own message, then what succeeded",
      () => host.invoke.mockImplementation(async (_: string, args: { filePath: string }) => {
        if (args.filePath.endsWith(".pptx")) throw "ファイルの書き込みに失敗しました: /out/手順書.pptx: Permission denied";
      }),
      "PowerPoint (.pptx): ファイルの書き込みに失敗しました: /out/手順書.pptx: Permission denied\n\nPDF (.pdf) generated successfully",
    ],
    [
      "a composer fails without a message",
      () => host.generateDocument.mockImplementation(async (format: string) => {
        if (format === "pptx") throw "";
        return { bytes: new Uint8Array(), mimeType: "" };
      }),
      "PowerPoint (.pptx): Failed to generate PowerPoint (.pptx)\n\nPDF (.pdf) generated successfully",
    ],
    [
      "pictures that could not be read are named, never a plain success",
      () => host.collectStepImages.mockResolvedValue({ images: {}, missingSteps: ["手順1", "手順2"] }),
      "The images of these steps could not be read: 手順1, 手順2\n\nPDF (.pdf), PowerPoint (.pptx) generated successfully",
    ],
    [
      "a drawing the host would not hold fails every format with its refusal",
      () => host.collectStepImages.mockResolvedValue({
        images: {}, missingSteps: ["手順1"], heldTokens: [], holdRefused: "描画済みの画像を保持できません: 513 MiB > 512 MiB",
      }),
      "PDF (.pdf): 描画済みの画像を保持できません: 513 MiB > 512 MiB\nPowerPoint (.pptx): 描画済みの画像を保持できません: 513 MiB > 512 MiB",
    ],
    [
      "a logo file that is no image is left out of every format, and said so",
      () => setLogoFile(new TextEncoder().encode("private notes, not a picture")),
      "The logo is not an image that can be used; the documents were made without it\n\nPDF (.pdf), PowerPoint (.pptx) generated successfully",
    ],
  ])("%s", async (_, arrange, message) => {
    arrange();
    const { status } = await exportWith(["pptx"]);
    expect(status).toBe("error");
    expect(screen.getByTestId("export-error").textContent).toBe(message);
  });

  it("the logo is read once for all formats and none of them gets a file that is no image", async () => {
    setLogoFile(new TextEncoder().encode("private notes, not a picture"));
    await exportWith(["docx", "pptx"]);
    expect(host.invoke.mock.calls.filter(([command]) => command === "read_file_binary")).toHaveLength(1);
    expect(host.generateDocument.mock.calls.map(([, , options]) => options.logo)).toEqual([
      { leftOut: true },
      { leftOut: true },
      { leftOut: true },
    ]);
  });

  it.each([
    ["the cancel button", () => userEvent.click(screen.getByTestId("export-cancel-button"))],
    ["the close button", () => userEvent.click(screen.getByTestId("export-close-button"))],
    ["Escape", () => userEvent.keyboard("{Escape}")],
  ])("%s while composing ends the composing, closes the dialog and writes nothing", async (_, requestClose) => {
    let signal: AbortSignal | undefined;
    host.generateDocument.mockImplementation((_format: string, _input: unknown, options: { signal: AbortSignal }) => {
      signal = options.signal;
      return new Promise(() => {});
    });
    const onOpenChange = vi.fn();
    render(<ExportDialog open onOpenChange={onOpenChange} />);
    await userEvent.click(screen.getByTestId("export-generate-button"));
    await waitFor(() => expect(signal).toBeDefined());
    await requestClose();
    expect(signal?.aborted).toBe(true);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.getByTestId("export-dialog").dataset.status).toBe("idle");
    expect(written()).toEqual([]);
  });

  it("without a media session the documents are made without pictures", async () => {
    act(() => useAppStore.setState({ sessionId: null }));
    await exportWith([]);
    expect(host.collectStepImages).toHaveBeenCalledWith(null, [], expect.anything());
  });

  it("closing resets the selection and the error band", async () => {
    host.invoke.mockRejectedValue("disk full");
    const { onOpenChange } = await exportWith(["docx"]);
    expect(screen.getByTestId("export-error").textContent).toContain("disk full");
    await userEvent.click(screen.getByTestId("export-cancel-button"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(screen.getByTestId("export-format-docx").getAttribute("aria-pressed")).toBe("false");
    expect(screen.queryByTestId("export-error")).toBeNull();
  });
});
