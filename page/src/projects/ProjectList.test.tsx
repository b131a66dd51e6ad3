import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import { ConfirmDialogProvider } from "@/ui/ConfirmDialog";
import { i18n } from "@/i18n";
import { fakeProjectHost, type FakeProjectHost } from "./fakeProjectHost";
import type { ProjectIndexEntry } from "./projectFormats";
import { ProjectList } from "./ProjectList";

const entry = (id: string, title: string, updatedAt: string, video = ""): ProjectIndexEntry => ({
  id,
  title,
  video_filename: video,
  chapter_count: 2,
  step_count: 7,
  created_at: "2025-01-01T00:00:00.000Z",
  updated_at: updatedAt,
});
const ten = entry("ten", "Demo at ten", "2025-01-31T10:00:00.000Z", "meeting.mp4");
const noon = entry("noon", "Noon", "2025-01-31T12:00:00.000Z", "DEMO-recording.mov");
const eleven = entry("eleven", "Eleven", "2025-01-31T11:00:00.000Z", "other.mp4");

let host: FakeProjectHost;
let loaded: ReturnType<typeof vi.fn<(count: number) => void>>;

async function showList(projects: ProjectIndexEntry[]) {
  host.indexText = JSON.stringify({ projects });
  loaded = vi.fn<(count: number) => void>();
  render(
    <ConfirmDialogProvider>
      <ProjectList onProjectsLoaded={loaded} />
    </ConfirmDialogProvider>,
  );
  await waitFor(() => expect(loaded).toHaveBeenCalled());
}

const cardIds = () => screen.queryAllByTestId(/^project-card-/).map((card) => card.dataset.testid!.slice("project-card-".length));

async function chooseFromMenu(id: string, item: "export" | "delete") {
  await userEvent.click(screen.getByTestId(`project-menu-${id}`));
  await userEvent.click(await screen.findByTestId(`${item}-project-${id}`));
}

beforeEach(async () => {
  host = fakeProjectHost();
  host.install();
  useAppStore.setState(initialAppState());
  await i18n.changeLanguage("en");
});

describe("the project list", () => {
  it("lists the newest change first with counts, video and time, and reports the number of all entries", async () => {
    await showList([ten, noon, eleven, entry("blank", "No video", "2025-01-31T09:00:00.000Z")]);
    expect(cardIds()).toEqual(["noon", "eleven", "ten", "blank"]);
    const card = within(screen.getByTestId("project-card-noon"));
    expect(card.getByText("Noon")).toBeInTheDocument();
    expect(card.getByText("DEMO-recording.mov")).toBeInTheDocument();
    expect(card.getByText("2 ch. / 7 steps")).toBeInTheDocument();
    expect(within(screen.getByTestId("project-card-blank")).getByText("Unknown")).toBeInTheDocument();
    expect(loaded).toHaveBeenCalledWith(4);
  });

  it.each([
    ["  Demo ", ["noon", "ten"]],
    ["MEETING", ["ten"]],
    ["", ["noon", "eleven", "ten"]],
  ])("searching for %j shows %j", async (query, expected) => {
    await showList([ten, noon, eleven]);
    if (query) await userEvent.type(screen.getByTestId("project-search-input"), query);
    await waitFor(() => expect(cardIds()).toEqual(expected));
    expect(loaded).toHaveBeenLastCalledWith(3);
  });

  it("says when nothing matches", async () => {
    await showList([ten]);
    await userEvent.type(screen.getByTestId("project-search-input"), "zzz");
    expect(await screen.findByText("No matching projects")).toBeInTheDocument();
  });

  it("shows no line for an empty index", async () => {
    await showList([]);
    expect(screen.getByTestId("project-list")).toBeInTheDocument();
    expect(screen.queryByText("No matching projects")).not.toBeInTheDocument();
    expect(loaded).toHaveBeenCalledWith(0);
  });

  it("shows why the index could not be read in place of the list", async () => {
    host.failures.set("load_project_index", "プロジェクトインデックスの読み込みに失敗しました: denied");
    render(
      <ConfirmDialogProvider>
        <ProjectList />
      </ConfirmDialogProvider>,
    );
    expect(await screen.findByText("Error: プロジェクトインデックスの読み込みに失敗しました: denied")).toBeInTheDocument();
    expect(screen.queryByTestId("project-list")).not.toBeInTheDocument();
  });
});

describe("actions on a project", () => {
  it("opens a clicked card; meanwhile every card is inert and only that one reads Loading", async () => {
    host.archives.set("noon", { projectJson: '{"meta":{"title":"Noon"},"chapters":[]}', metaJson: "{}", imageEntries: [] });
    await showList([ten, noon]);
    const loading = host.hold("load_project");
    await userEvent.click(screen.getByTestId("project-card-noon"));
    expect(await screen.findByText("Loading...")).toBeInTheDocument();
    expect(screen.getByTestId("project-card-ten")).toHaveAttribute("aria-disabled", "true");
    expect(screen.getByTestId("project-card-ten")).toHaveAttribute("tabindex", "-1");
    expect(screen.getByTestId("project-menu-ten")).toBeDisabled();
    expect(screen.getByTestId("import-project-button")).toBeDisabled();
    await userEvent.click(screen.getByTestId("project-card-ten"));
    loading.release();
    await waitFor(() => expect(useAppStore.getState().currentPage).toBe("editor"));
    expect(host.calls.filter((c) => c.cmd === "load_project").map((c) => c.args.projectId)).toEqual(["noon"]);
  });

  it("opens a card from the keyboard, not from its menu", async () => {
    host.archives.set("ten", { projectJson: '{"chapters":[]}', metaJson: "{}", imageEntries: [] });
    await showList([ten]);
    await userEvent.click(screen.getByTestId("project-menu-ten"));
    await userEvent.keyboard("{Escape}");
    expect(host.calls.some((c) => c.cmd === "load_project")).toBe(false);
    screen.getByTestId("project-card-ten").focus();
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(useAppStore.getState().currentProjectId).toBe("ten"));
  });

  it("shows the host's message when a project cannot be opened", async () => {
    await showList([ten]);
    await userEvent.click(screen.getByTestId("project-card-ten"));
    expect(await screen.findByText("Error: プロジェクトファイルが見つかりません")).toBeInTheDocument();
  });

  it("deletes only after the confirmation, then lists again", async () => {
    await showList([ten, noon]);
    await chooseFromMenu("ten", "delete");
    expect(await screen.findByText('Delete "Demo at ten"?')).toBeInTheDocument();
    await userEvent.click(screen.getByTestId("confirm-cancel-button"));
    expect(host.calls.some((c) => c.cmd === "delete_project")).toBe(false);

    await chooseFromMenu("ten", "delete");
    await userEvent.click(await screen.findByTestId("confirm-ok-button"));
    await waitFor(() => expect(cardIds()).toEqual(["noon"]));
    expect(loaded).toHaveBeenLastCalledWith(1);
  });

  it.each([
    ["export", () => chooseFromMenu("ten", "export"), "export_project", "Export failed: disk full"],
    ["import", () => userEvent.click(screen.getByTestId("import-project-button")), "import_project", "Import failed: disk full"],
  ])("a cancelled %s changes nothing; a failed one says so", async (_case, act, command, message) => {
    host.archives.set("ten", { projectJson: "{}", metaJson: "{}", imageEntries: [] });
    await showList([ten]);
    host.dialogAnswers = [null];
    await act();
    await waitFor(() => expect(screen.getByTestId("import-project-button")).toBeEnabled());
    expect(cardIds()).toEqual(["ten"]);
    expect(host.calls.some((c) => c.cmd === command)).toBe(false);

    host.dialogAnswers = ["/home/u/file.qvproj"];
    host.failures.set(command, "disk full");
    await act();
    expect(await screen.findByText(`Error: ${message}`)).toBeInTheDocument();
  });

  const goodNoon = { projectJson: '{"meta":{"title":"Noon"},"chapters":[]}', metaJson: "{}", imageEntries: [] };
  const openTen = () => userEvent.click(screen.getByTestId("project-card-ten"));
  const pickFile = (act: () => Promise<void>) => async () => {
    host.dialogAnswers = ["/home/u/file.qvproj"];
    await act();
  };
  const confirmDelete = async () => {
    await chooseFromMenu("ten", "delete");
    await userEvent.click(await screen.findByTestId("confirm-ok-button"));
  };

  it.each<[string, (h: FakeProjectHost) => void, () => Promise<void>, string]>([
    ["opening a project whose archive is gone", () => {}, openTen, "Error: プロジェクトファイルが見つかりません"],
    [
      "opening a project without chapters",
      (h) => h.archives.set("ten", { projectJson: '{"meta":{"title":"Ten"}}', metaJson: "{}", imageEntries: [] }),
      openTen,
      "Error: The project data holds no chapters, so it cannot be opened.",
    ],
    ["exporting", (h) => h.failures.set("export_project", "disk full"), pickFile(() => chooseFromMenu("ten", "export")), "Error: Export failed: disk full"],
    ["deleting", (h) => h.failures.set("delete_project", "プロジェクトの削除に失敗しました: busy"), confirmDelete, "Error: プロジェクトの削除に失敗しました: busy"],
    [
      "importing",
      (h) => h.failures.set("import_project", "not a project archive"),
      pickFile(() => userEvent.click(screen.getByTestId("import-project-button"))),
      "Error: Import failed: not a project archive",
    ],
  ])("%s fails beside the list, which stays usable", async (_case, arrange, act, message) => {
    host.archives.set("noon", goodNoon);
    arrange(host);
    await showList([ten, noon]);
    await act();

    expect(await screen.findByTestId("project-action-error")).toHaveTextContent(message);
    expect(cardIds()).toEqual(["noon", "ten"]);
    expect(screen.getByTestId("import-project-button")).toBeEnabled();
    await userEvent.click(screen.getByTestId("project-card-noon"));
    await waitFor(() => expect(useAppStore.getState().currentProjectId).toBe("noon"));
    expect(useAppStore.getState().currentPage).toBe("editor");
  });

  it("drops an action's error when the user closes it, and at the next action", async () => {
    host.archives.set("noon", goodNoon);
    await showList([ten, noon]);
    await openTen();
    await userEvent.click(await screen.findByTestId("project-action-error-close"));
    expect(screen.queryByTestId("project-action-error")).not.toBeInTheDocument();

    await openTen();
    await screen.findByTestId("project-action-error");
    const exporting = host.hold("export_project");
    host.dialogAnswers = ["/home/u/noon.qvproj"];
    await chooseFromMenu("noon", "export");
    await waitFor(() => expect(screen.queryByTestId("project-action-error")).not.toBeInTheDocument());
    exporting.release();
    await waitFor(() => expect(screen.getByTestId("import-project-button")).toBeEnabled());
    expect(screen.queryByTestId("project-action-error")).not.toBeInTheDocument();
  });

  it("lists an imported project after the import", async () => {
    await showList([ten]);
    host.dialogAnswers = ["/home/u/in.qvproj"];
    await userEvent.click(screen.getByTestId("import-project-button"));
    await waitFor(() => expect(cardIds()).toHaveLength(2));
    expect(screen.getByText("Imported")).toBeInTheDocument();
  });
});
