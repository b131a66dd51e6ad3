import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import i18n from "@/i18n";
import { StepImageDialog } from "@/annotation/StepImageDialog";
import { EditorPage } from "@/editor/EditorPage";
import { fixtureChapter, fixtureChapters, fixtureStep } from "@/editor/testing/manualFixture";
import { renderInEditor } from "@/editor/testing/renderInEditor";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { applyLayoutPreset, defaultSettings } from "@/model/settings";
import { fakeProjectHost, type FakeProjectHost } from "@/projects/fakeProjectHost";
import { ProjectList } from "@/projects/ProjectList";
import { RecoveryDialog } from "@/projects/RecoveryDialog";
import { useSettingsStore } from "@/settings/settingsStore";
import { initialAppState, useAppStore } from "@/state/appStore";
import { TemplateEditor } from "@/templates/TemplateEditor";
import { ConfirmDialogProvider } from "@/ui/ConfirmDialog";

// Pictures and the canvas need a real window; here only the buttons around them matter.
vi.mock("@/annotation/useRenderedImage", () => ({
  useRenderedImage: () => "",
  useUncroppedAnnotatedImage: () => "",
  useRenderedThumbnail: () => "",
}));
vi.mock("@/annotation/AnnotationCanvas", () => ({ AnnotationCanvas: () => <div data-testid="annotation-canvas" /> }));
vi.mock("@/settings/settingsFile", () => ({ readSettings: vi.fn(), writeSettings: vi.fn(async () => {}) }));
vi.mock("@/output/logo", () => ({ loadLogoDataUrl: async () => undefined }));
vi.setConfig({ testTimeout: 30_000 });

let host: FakeProjectHost;

const autosave = {
  project_data: {
    metadata: { processed_at: "2025-01-31T09:05:07.123Z" },
    meta: { title: "Unsaved draft" },
    chapters: [{ id: "c1", chapter_title: "One", chapter_goal: "", steps: [] }],
  },
  app_state: {
    current_project_id: null,
    session_id: "session_17",
    screenshot_dir: "/tmp/quorvalent-0/Quorvalent/session_17/screenshots",
    video_filename: "rec.mp4",
    duration_sec: 90,
    resolution: "1280x720",
    trim_start_sec: 0,
    trim_end_sec: 90,
  },
};

const project = {
  id: "p1",
  title: "Expense report",
  video_filename: "rec.mp4",
  chapter_count: 1,
  step_count: 3,
  created_at: "2025-01-01T00:00:00.000Z",
  updated_at: "2025-01-31T10:00:00.000Z",
};

/** The template editor, open with one margin changed. */
async function openChangedTemplate() {
  render(
    <ConfirmDialogProvider>
      <TemplateEditor />
    </ConfirmDialogProvider>,
  );
  await userEvent.click(screen.getByTestId("target-document"));
  await userEvent.click(screen.getByTestId("tab-layout"));
  fireEvent.change(screen.getByTestId("layout-marginV"), { target: { value: "30" } });
  fireEvent.blur(screen.getByTestId("layout-marginV"));
}

interface KeepWorkCase {
  dialog: string;
  /** Renders the view and brings the dialog up. */
  open(): Promise<void>;
  /** The button that has the focus when the dialog opens. */
  focused: string;
  /** What must still hold once Enter was pressed. */
  kept(): void;
}

const cases: KeepWorkCase[] = [
  {
    dialog: "the recovery offer after a crash",
    open: async () => {
      host.autosaveText = JSON.stringify(autosave);
      render(<RecoveryDialog open autosaveData={{ savedAt: "2025-01-31T09:05:07.123Z" }} onClose={() => {}} />);
    },
    focused: "recovery-restore-button",
    kept: () => {
      expect(useEditorStore.getState().title).toBe("Unsaved draft");
      expect(useAppStore.getState().currentPage).toBe("editor");
    },
  },
  {
    dialog: "leaving the editor with unsaved changes",
    open: async () => {
      renderInEditor(<EditorPage />, fixtureChapters("AB", 2));
      act(() => useEditorStore.getState().setTitle("Edited title"));
      await userEvent.click(screen.getByTestId("editor-close-button"));
    },
    focused: "confirm-cancel-button",
    kept: () => {
      expect(useAppStore.getState().currentPage).toBe("editor");
      expect(hasUnsavedWork(useEditorStore.getState())).toBe(true);
      expect(useEditorStore.getState().title).toBe("Edited title");
    },
  },
  {
    dialog: "deleting a project",
    open: async () => {
      host.indexText = JSON.stringify({ projects: [project] });
      host.archives.set("p1", { projectJson: "{}", metaJson: "{}", imageEntries: [] });
      render(
        <ConfirmDialogProvider>
          <ProjectList onProjectsLoaded={() => {}} />
        </ConfirmDialogProvider>,
      );
      await userEvent.click(await screen.findByTestId("project-menu-p1"));
      await userEvent.click(await screen.findByTestId("delete-project-p1"));
    },
    focused: "confirm-cancel-button",
    kept: () => {
      expect(host.calls.map((call) => call.cmd)).not.toContain("delete_project");
      expect(host.archives.has("p1")).toBe(true);
      expect(screen.getByTestId("project-card-p1")).toBeInTheDocument();
    },
  },
  {
    dialog: "closing the template editor with changes",
    open: async () => {
      await openChangedTemplate();
      await userEvent.click(screen.getByTestId("editor-close"));
    },
    focused: "confirm-cancel-button",
    kept: () => {
      expect(useAppStore.getState().isTemplateEditorOpen).toBe(true);
      expect(screen.getByTestId("template-editor").dataset.changed).toBe("true");
    },
  },
  {
    dialog: "resetting the template",
    open: async () => {
      await openChangedTemplate();
      await userEvent.click(screen.getByTestId("editor-reset"));
    },
    focused: "confirm-cancel-button",
    kept: () => expect(screen.getByTestId("layout-marginV")).toHaveValue(30),
  },
  {
    dialog: "the image of a step whose picture came from a file",
    open: async () => {
      const chapter = { ...fixtureChapter("A"), steps: [fixtureStep("s1", { isManual: true, imageId: "img_1" })] };
      useEditorStore.getState().initializeFromAnalysis({ title: "M", chapters: [chapter] });
      useAppStore.setState({ sessionId: "session_17" });
      render(<StepImageDialog chapterIndex={0} stepIndex={0} open onOpenChange={() => {}} />);
    },
    focused: "close-dialog",
    kept: () => {
      expect(host.calls.map((call) => call.cmd)).not.toContain("plugin:dialog|open");
      expect(useEditorStore.getState().chapters[0].steps[0].imageId).toBe("img_1");
    },
  },
];

beforeEach(async () => {
  host = fakeProjectHost();
  host.install();
  useAppStore.setState({ ...initialAppState(), currentPage: "editor", isTemplateEditorOpen: true });
  useEditorStore.getState().resetEditor();
  const settings = defaultSettings();
  settings.template = applyLayoutPreset(settings.template, "compact");
  useSettingsStore.setState({ settings, saveError: null });
  vi.spyOn(console, "warn").mockImplementation(() => {});
  await act(() => i18n.changeLanguage("en"));
});

describe("a dialog that could throw work away", () => {
  it.each(cases)("$dialog opens on the choice that keeps it, and Enter takes that choice", async (c) => {
    await c.open();
    await waitFor(() => expect(document.activeElement).toHaveAttribute("data-testid", c.focused));
    await userEvent.keyboard("{Enter}");
    await act(async () => {});
    await waitFor(() => c.kept());
  });
});
