import { beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppState, useAppStore } from "@/state/appStore";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { createStep, type Chapter } from "@/model/manual";
import { fakeProjectHost, type FakeProjectHost } from "./fakeProjectHost";
import { useProjectNotices } from "./projectNotices";
import { useSetAsideNotices } from "@/state/setAsideNotices";
import {
  exportProjectArchive,
  importProjectArchive,
  INDEX_UPDATE_FAILED_MESSAGE,
  NO_SCREENSHOT_DIR_MESSAGE,
  openProject,
  removeProject,
  saveCurrentProject,
} from "./projectFlows";

const cache = vi.hoisted(() => ({ cleared: 0 }));
vi.mock("@/services/screenshotCache", async (original) => ({
  ...(await original<typeof import("@/services/screenshotCache")>()),
  clearScreenshotCache: () => cache.cleared++,
}));

const FOLDER = "/media/Quorvalent/session_1/screenshots";
const chapters: Chapter[] = [
  { id: "c1", chapterTitle: "One", chapterGoal: "", steps: [{ ...createStep(), imageId: "img_0001", candidateImageIds: ["img_0001_c1"] }] },
];
const other = { id: "other", title: "Other", video_filename: "", chapter_count: 0, step_count: 0, created_at: "2020-01-01T00:00:00.000Z", updated_at: "2020-01-01T00:00:00.000Z" };

let host: FakeProjectHost;
const index = () => JSON.parse(host.indexText ?? '{"projects":[]}').projects;

// As an analysis leaves it: changed, and in no project yet.
function editManual(title = "Manual") {
  useEditorStore.setState({ title, chapters, isDirty: true, isSaved: false });
}

beforeEach(() => {
  host = fakeProjectHost();
  host.install();
  host.indexText = JSON.stringify({ projects: [other] });
  useAppStore.setState({ ...initialAppState(), sessionId: "session_1", screenshotDir: FOLDER });
  useEditorStore.getState().resetEditor();
  useProjectNotices.getState().clearAll();
  cache.cleared = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

describe("saving the open manual", () => {
  it("makes a new project at the front, then replaces its entry in place", async () => {
    editManual("");
    const id = await saveCurrentProject();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(useAppStore.getState().currentProjectId).toBe(id);
    expect(hasUnsavedWork(useEditorStore.getState())).toBe(false);
    const [first] = index();
    expect(first).toMatchObject({ id, title: "Untitled", chapter_count: 1, step_count: 1 });
    expect(first.created_at).toBe(first.updated_at);
    expect(JSON.parse(host.archives.get(id)!.projectJson).meta.title).toBe("");
    expect(host.archives.get(id)!.imageEntries.map((e) => e.source_path)).toEqual([`${FOLDER}/img_0001.png`, `${FOLDER}/img_0001_c1.png`]);

    // Moved behind another entry, the project keeps its place on the next save.
    host.indexText = JSON.stringify({ projects: [other, first] });
    editManual("Renamed");
    await new Promise((r) => setTimeout(r, 2));
    expect(await saveCurrentProject()).toBe(id);
    const [, second] = index();
    expect(second).toMatchObject({ id, title: "Renamed", created_at: first.created_at });
    expect(second.updated_at > first.updated_at).toBe(true);
    expect(host.archives.size).toBe(1);
  });

  it("keeps every project the host listed again when it set a damaged list aside, and says so", async () => {
    useSetAsideNotices.setState({ notices: [] });
    const listedAgain = ["p1", "p2"].map((id) => ({
      id,
      title: id,
      video_filename: "",
      chapter_count: 1,
      step_count: 1,
      created_at: "2025-01-01T00:00:00.000Z",
      updated_at: "2025-01-01T00:00:00.000Z",
    }));
    const setAside = { file: "projects.json", kept_as: "projects.json.bak", reason: "it is not JSON" };
    host.setAside.set("load_project_index", { set_aside: setAside, text: JSON.stringify({ projects: listedAgain }) });
    editManual();
    const id = await saveCurrentProject();
    expect(index().map((e: { id: string }) => e.id)).toEqual([id, "p1", "p2"]);
    expect(useSetAsideNotices.getState().notices).toEqual([{ kind: "index", keptAs: "projects.json.bak" }]);
  });

  it("starts from an empty list when the host set an oversized one aside without listing anything", async () => {
    useSetAsideNotices.setState({ notices: [] });
    host.setAside.set("load_project_index", {
      set_aside: { file: "projects.json", kept_as: "projects.json.bak", reason: "the text is larger than 64 MiB" },
    });
    editManual();
    const id = await saveCurrentProject();
    expect(index().map((e: { id: string }) => e.id)).toEqual([id]);
  });

  it("refuses to save without a screenshots folder and writes nothing", async () => {
    editManual();
    useAppStore.setState({ screenshotDir: null });
    await expect(saveCurrentProject()).rejects.toThrow(NO_SCREENSHOT_DIR_MESSAGE);
    expect(host.calls).toEqual([]);
    expect(useEditorStore.getState().isDirty).toBe(true);
  });

  it("saves a manual restored without its images, leaving every picture out and naming the steps", async () => {
    editManual();
    useAppStore.setState({ sessionId: null, screenshotDir: null });
    useProjectNotices.getState().setRestoredWithoutImages(true);
    const id = await saveCurrentProject();
    expect(host.archives.get(id)!.imageEntries).toEqual([]);
    expect(JSON.parse(host.archives.get(id)!.projectJson).chapters[0].steps[0].image_id).toBe("img_0001");
    expect(useProjectNotices.getState().stepsWithoutImage).toEqual([
      { chapterNumber: 1, stepNumber: 1, stepTitle: chapters[0].steps[0].stepTitle },
    ]);
    expect(useEditorStore.getState().isDirty).toBe(false);
  });

  it.each<[string, string | null, string[], string | null]>([
    // case, project id before, failing commands, project id after
    ["the archive write fails", null, ["save_project"], null],
    ["the index write of a first save fails: its archive is taken back", null, ["save_project_index"], null],
    ["the index read of a first save fails", null, ["load_project_index"], null],
    ["the index write and the take-back fail: the id is kept for the retry", null, ["save_project_index", "delete_project"], "new"],
    ["the index write of a saved project fails: its id stays", "p-1", ["save_project_index"], "p-1"],
  ])("fails the save when %s", async (_case, before, failing, after) => {
    editManual();
    useAppStore.setState({ currentProjectId: before });
    for (const cmd of failing) host.failures.set(cmd, `${cmd} broke`);
    const failure = await saveCurrentProject().catch((e: unknown) => e);
    expect(String(failure)).toContain(`${failing[0]} broke`);
    if (failing[0] !== "save_project") expect(String(failure)).toContain(INDEX_UPDATE_FAILED_MESSAGE);
    expect(useEditorStore.getState()).toMatchObject({ isDirty: true, isSaved: false });
    const kept = useAppStore.getState().currentProjectId;
    if (after === "new") {
      expect(host.archives.has(kept!)).toBe(true);
      // The retry writes that archive again and lists it.
      host.failures.clear();
      expect(await saveCurrentProject()).toBe(kept);
      expect(host.archives.size).toBe(1);
    } else {
      expect(kept).toBe(after);
      expect(host.archives.size).toBe(before && failing[0] !== "save_project" ? 1 : 0);
    }
    expect(index().map((e: { id: string }) => e.id)).toEqual(after === "new" ? [kept, "other"] : ["other"]);
  });

  it.each([
    ["nothing edited during the write", false],
    ["an edit during the write", true],
  ])("lists in the document only the candidates the archive holds, with %s", async (_case, editedMeanwhile) => {
    const steps = [
      { ...createStep(), imageId: "img_0001", candidateImageIds: ["img_0001_c1", "img_0001_c2", "img_0001_c3"] },
      { ...createStep(), imageId: "img_0002", candidateImageIds: ["img_0002_c1"] },
    ];
    useEditorStore.setState({ title: "Manual", chapters: [{ ...chapters[0], steps }], isDirty: true, isSaved: false });
    host.goneImages = new Set(["img_0001_c2", "img_0002_c1", "img_0002"]);
    const write = host.hold("save_project");
    const saving = saveCurrentProject();
    await vi.waitFor(() => expect(host.calls.some((c) => c.cmd === "save_project")).toBe(true));
    if (editedMeanwhile) useEditorStore.getState().setTitle("Edited meanwhile");
    write.release();
    const id = await saving;

    const archive = host.archives.get(id)!;
    const documentSteps = JSON.parse(archive.projectJson).chapters[0].steps;
    expect(documentSteps.map((step: { candidate_image_ids: string[] }) => step.candidate_image_ids)).toEqual([["img_0001_c1", "img_0001_c3"], []]);
    expect(archive.imageEntries.map((entry) => entry.image_id)).toEqual(["img_0001", "img_0001_c1", "img_0001_c3"]);
    // The step's own picture keeps its id, and is named as saved without it.
    expect(documentSteps[1].image_id).toBe("img_0002");
    expect(useProjectNotices.getState().stepsWithoutImage).toEqual([{ chapterNumber: 1, stepNumber: 2, stepTitle: steps[1].stepTitle }]);
    const editor = useEditorStore.getState();
    expect(editor.chapters[0].steps.map((step) => step.candidateImageIds)).toEqual([["img_0001_c1", "img_0001_c3"], []]);
    expect(editor.isDirty).toBe(editedMeanwhile);
  });

  it("keeps the manual marked changed when an edit came in during the write", async () => {
    editManual();
    const write = host.hold("save_project");
    const saving = saveCurrentProject();
    await vi.waitFor(() => expect(host.calls.some((c) => c.cmd === "save_project")).toBe(true));
    editManual("Edited meanwhile");
    write.release();
    await saving;
    expect(useEditorStore.getState().isDirty).toBe(true);
  });
});

describe("opening a project", () => {
  const stored = (projectJson: string) =>
    host.archives.set("p-1", { projectJson, metaJson: "{}", imageEntries: [] });

  it("loads the manual unchanged and the stored video state into the stores", async () => {
    stored(
      JSON.stringify({
        metadata: { video_info: { filename: "rec.mp4", duration_sec: 90, resolution: "1280x720", trim_start_sec: 12.5, trim_end_sec: 40 } },
        meta: { title: "" },
        chapters: [{ id: "c1", chapter_title: "One", chapter_goal: "", steps: [] }],
      }),
    );
    useEditorStore.setState({ isDirty: true, selectedChapterIndex: 0 } as never);
    await openProject("p-1");
    const editor = useEditorStore.getState();
    expect([editor.title, editor.chapters.map((c) => c.chapterTitle), hasUnsavedWork(editor)]).toEqual(["", ["One"], false]);
    expect(host.calls.map((c) => c.cmd)).not.toContain("save_autosave");
    const app = useAppStore.getState();
    expect(app).toMatchObject({
      videoInfo: { filename: "rec.mp4", filePath: "", durationSec: 90, resolution: "1280x720", codec: "", fileSize: 0 },
      trimStartSec: 12.5,
      trimEndSec: 40,
      sessionId: "project_p-1",
      screenshotDir: "/media/Quorvalent/project_p-1/screenshots",
      currentProjectId: "p-1",
      currentPage: "editor",
    });
    expect(cache.cleared).toBe(1);
  });

  it("names the steps whose own picture the load left out, and apart from them those that lost a candidate", async () => {
    const step = (id: string, title: string, imageId: string) => ({
      id, step_title: title, description: "", image_id: imageId, candidate_image_ids: [`${imageId}_c1`], annotations: [],
    });
    host.archives.set("p-1", {
      projectJson: JSON.stringify({
        chapters: [
          { id: "c1", chapter_title: "One", chapter_goal: "", steps: [step("s1", "Open", "img_0001"), step("s2", "Type", "img_0002")] },
          { id: "c2", chapter_title: "Two", chapter_goal: "", steps: [step("s3", "Send", "img_0003")] },
        ],
      }),
      metaJson: "{}",
      imageEntries: [],
      damagedImages: [
        { image_id: "img_0003", is_candidate: false },
        { image_id: "img_0002_c1", is_candidate: true },
        { image_id: "img_0001", is_candidate: false },
      ],
    });
    await openProject("p-1");
    expect(useProjectNotices.getState().stepsOpenedWithoutImage).toEqual([
      { chapterNumber: 1, stepNumber: 1, stepTitle: "Open" },
      { chapterNumber: 2, stepNumber: 1, stepTitle: "Send" },
    ]);
    expect(useProjectNotices.getState().stepsOpenedWithoutCandidates).toEqual([{ chapterNumber: 1, stepNumber: 2, stepTitle: "Type" }]);
    expect(useProjectNotices.getState().stepsWithoutImage).toEqual([]);
    // The damaged candidate leaves its step's list; a damaged own picture keeps its id.
    const opened = useEditorStore.getState().chapters;
    expect(opened.flatMap((chapter) => chapter.steps.map((step) => [step.imageId, step.candidateImageIds]))).toEqual([
      ["img_0001", ["img_0001_c1"]],
      ["img_0002", []],
      ["img_0003", ["img_0003_c1"]],
    ]);
  });

  it.each([
    ["a missing archive", null, "プロジェクトファイルが見つかりません"],
    ["a text that is no JSON", "{", "プロジェクトデータの読み込みに失敗しました"],
    ["a document without chapters", '{"meta":{"title":"x"}}', "プロジェクトデータにチャプターがありません"],
  ])("leaves the editor and the app store as they were for %s", async (_case, projectJson, message) => {
    if (projectJson !== null) stored(projectJson);
    editManual("Before");
    const appBefore = useAppStore.getState();
    const failure = await openProject("p-1").catch((e: unknown) => e);
    expect(String(failure)).toContain(message);
    expect(useEditorStore.getState().title).toBe("Before");
    expect(useAppStore.getState()).toBe(appBefore);
  });
});

describe("archives the user picks", () => {
  beforeEach(() => host.archives.set("p-1", { projectJson: "{}", metaJson: "{}", imageEntries: [] }));

  it("exports to the chosen file, proposing the title as its name", async () => {
    host.dialogAnswers = [null, "/home/u/out.qvproj"];
    expect(await exportProjectArchive("p-1", "A/B: manual")).toBe(false);
    expect(host.calls.map((c) => c.cmd)).toEqual(["plugin:dialog|save"]);
    expect(await exportProjectArchive("p-1", "A/B: manual")).toBe(true);
    expect(host.calls[1].args).toEqual({ options: { defaultPath: "A_B: manual.qvproj", filters: [{ name: "Quorvalent Project", extensions: ["qvproj"] }] } });
    expect(host.calls[2]).toEqual({ cmd: "export_project", args: { projectId: "p-1", destPath: "/home/u/out.qvproj" } });
  });

  it("proposes a long title cut to a name the file system takes", async () => {
    host.dialogAnswers = [null];
    await exportProjectArchive("p-1", "業".repeat(90));
    expect(host.calls[0].args).toMatchObject({ options: { defaultPath: `${"業".repeat(82)}.qvproj` } });
  });

  it("imports a picked file as a new entry at the front, even beside one of the same title", async () => {
    host.indexText = JSON.stringify({ projects: [{ ...other, title: "Imported" }] });
    host.dialogAnswers = [null, "/home/u/in.qvproj"];
    expect(await importProjectArchive()).toBe(false);
    expect(await importProjectArchive()).toBe(true);
    const [entry, old] = index();
    expect(entry).toMatchObject({ title: "Imported", video_filename: "in.mp4", chapter_count: 2, step_count: 5 });
    expect(entry.created_at).toBe(entry.updated_at);
    expect(entry.id).not.toBe(old.id);
  });

  it("takes the imported copy back when the list cannot be updated", async () => {
    host.dialogAnswers = ["/home/u/in.qvproj"];
    host.failures.set("save_project_index", "disk full");
    await expect(importProjectArchive()).rejects.toBe("disk full");
    expect([...host.archives.keys()]).toEqual(["p-1"]);
  });

  it("removes a project that the index does not list and rewrites the index unchanged", async () => {
    await removeProject("p-1");
    expect(host.archives.size).toBe(0);
    expect(index()).toEqual([other]);
  });

  it("keeps the entry when the archive cannot be removed", async () => {
    host.indexText = JSON.stringify({ projects: [{ ...other, id: "p-1" }] });
    host.failures.set("delete_project", "busy");
    await expect(removeProject("p-1")).rejects.toBe("busy");
    expect(index().map((e: { id: string }) => e.id)).toEqual(["p-1"]);
  });
});
