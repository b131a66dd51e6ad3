import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "@/state/appStore";
import { ConfirmDialogProvider } from "@/ui/ConfirmDialog";
import { applyLayoutPreset, defaultSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { TemplateEditor } from "./TemplateEditor";
import { templateEditorChanges } from "./templateDraft";

const files = vi.hoisted(() => ({ write: vi.fn() }));
vi.mock("@/settings/settingsFile", () => ({ readSettings: vi.fn(), writeSettings: files.write }));
vi.mock("@/output/logo", () => ({ loadLogoDataUrl: async () => undefined }));
vi.setConfig({ testTimeout: 30_000 });


beforeEach(() => {
  files.write.mockReset().mockResolvedValue(undefined);
  const settings = defaultSettings();
  settings.template = applyLayoutPreset(settings.template, "compact");
  act(() => {
    useSettingsStore.setState({ settings, saveError: null });
    useAppStore.setState({ isTemplateEditorOpen: true });
  });
});

function open() {
  render(
    <ConfirmDialogProvider>
      <TemplateEditor />
    </ConfirmDialogProvider>,
  );
}

const editor = () => screen.getByTestId("template-editor");
const setMargin = (value: string) => {
  fireEvent.change(screen.getByTestId("layout-marginV"), { target: { value } });
  fireEvent.blur(screen.getByTestId("layout-marginV"));
};

describe("template editor", () => {
  it("closes at once when nothing changed, and a change made and undone by hand counts as none", async () => {
    open();
    await userEvent.click(screen.getByTestId("tab-text"));
    fireEvent.change(screen.getByTestId("text-body-font"), { target: { value: "游ゴシック" } });
    expect(editor().dataset.changed).toBe("true");
    expect(templateEditorChanges.has()).toBe(true);
    fireEvent.change(screen.getByTestId("text-body-font"), { target: { value: "メイリオ" } });
    expect(editor().dataset.changed).toBe("false");
    await userEvent.click(screen.getByTestId("editor-close"));
    expect(useAppStore.getState().isTemplateEditorOpen).toBe(false);
  });

  it("asks before closing a changed template, and cancel keeps the editor", async () => {
    open();
    await userEvent.click(screen.getByTestId("target-document"));
    await userEvent.click(screen.getByTestId("tab-layout"));
    setMargin("30");
    await userEvent.click(screen.getByTestId("editor-close"));
    await userEvent.click(await screen.findByTestId("confirm-cancel-button"));
    expect(useAppStore.getState().isTemplateEditorOpen).toBe(true);
    await userEvent.click(screen.getByTestId("editor-close"));
    await userEvent.click(await screen.findByTestId("confirm-ok-button"));
    expect(useAppStore.getState().isTemplateEditorOpen).toBe(false);
    expect(useSettingsStore.getState().settings.template.docx.marginV).toBe(15);
  });

  it("reset asks, then puts the defaults in the working copy and stores nothing until saved", async () => {
    open();
    await userEvent.click(screen.getByTestId("target-document"));
    await userEvent.click(screen.getByTestId("tab-layout"));
    setMargin("40");
    await userEvent.click(screen.getByTestId("editor-reset"));
    await userEvent.click(await screen.findByTestId("confirm-ok-button"));
    expect(screen.getByTestId("layout-marginV")).toHaveValue(20);
    expect(screen.getByTestId("preset-standard")).toHaveAttribute("aria-pressed", "true");
    // The saved template is the compact one, so the defaults are a change to save.
    expect(editor().dataset.changed).toBe("true");
    expect(files.write).not.toHaveBeenCalled();
    expect(useSettingsStore.getState().settings.template.docx.marginV).toBe(15);
  });

  it("save stores the working copy and closes", async () => {
    open();
    await userEvent.click(screen.getByTestId("tab-page"));
    fireEvent.change(screen.getByTestId("hf-header"), { target: { value: "社外秘" } });
    await userEvent.click(screen.getByTestId("editor-save"));
    await waitFor(() => expect(useAppStore.getState().isTemplateEditorOpen).toBe(false));
    expect(files.write.mock.calls.at(-1)![0].template.headerText).toBe("社外秘");
  });

  it("a failed save shows the banner and leaves the settings in memory as the file has them", async () => {
    files.write.mockRejectedValue("ファイルの書き込みに失敗しました");
    vi.spyOn(console, "error").mockImplementation(() => {});
    open();
    await userEvent.click(screen.getByTestId("tab-page"));
    fireEvent.change(screen.getByTestId("hf-header"), { target: { value: "社外秘" } });
    await userEvent.click(screen.getByTestId("editor-save"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Failed to save settings");
    expect(useSettingsStore.getState().settings.template.headerText).toBe("");
    expect(useAppStore.getState().isTemplateEditorOpen).toBe(true);
    expect(editor().dataset.changed).toBe("true");
  });
});
