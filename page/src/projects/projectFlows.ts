import { useAppStore } from "@/state/appStore";
import { errorText } from "@/services/errorText";
import { invoke, openDialog, saveDialog } from "@/bridge";
import { useEditorStore } from "@/manual/editorStore";
import { clearDirtyIfUnchanged, takeManualSnapshot } from "./manualSnapshot";
import {
  buildIndexEntry,
  buildProjectDocument,
  buildProjectMetadata,
  collectImageEntries,
  type ManualSnapshot,
  type ProjectIndex,
  type ProjectIndexEntry,
  storedTime,
  toJsonText,
} from "./projectFormats";
import { useProjectNotices } from "./projectNotices";
import { leftOutCandidateIds, stepsListingCandidates, stepsWithoutImage, withoutCandidates } from "./leftOutImages";
import { parseStoredJson, ProjectFileError, readManualLeavingOut, readProjectIndex, readVideoInfo } from "./savedReaders";
import { openManual } from "./openManual";
import { suggestedFileName } from "@/model/fileName";
import type { Chapter } from "@/model/manual";
import { isSetAside, noteSetAside } from "@/state/setAsideNotices";

/**
 * The page's operations on saved projects, one function each over the host's
 * project-store commands. They keep no state; each rejects with the error it
 * met (the host's text, or a `ProjectFileError`) and shows nothing itself.
 */

export const PROJECT_FILE_FILTER = { name: "Quorvalent Project", extensions: ["qvproj"] };
export const NO_SCREENSHOT_DIR_MESSAGE = "スクリーンショットディレクトリが設定されていません";
export const INDEX_UPDATE_FAILED_MESSAGE = "プロジェクト一覧の更新に失敗したため、保存できませんでした";


/**
 * The project index, which the host keeps listing every saved project; one it
 * set aside leaves a notice and reads as the index it built again from the
 * saved projects.
 */
export async function fetchProjectIndex(): Promise<ProjectIndex> {
  const reply = await invoke("load_project_index");
  if (!isSetAside(reply)) return readProjectIndex(reply);
  noteSetAside("index", reply);
  return reply.text === undefined ? { projects: [] } : readProjectIndex(reply.text);
}

export async function storeProjectIndex(index: ProjectIndex): Promise<void> {
  await invoke("save_project_index", { indexJson: toJsonText(index) });
}

/** Puts the entry in place of the first one with its id, or at the front when there is none. */
function withEntry(index: ProjectIndex, entry: ProjectIndexEntry): ProjectIndex {
  const at = index.projects.findIndex((existing) => existing.id === entry.id);
  const projects = at === -1 ? [entry, ...index.projects] : index.projects.map((e, i) => (i === at ? entry : e));
  return { ...index, projects };
}

async function updateIndex(change: (index: ProjectIndex) => ProjectIndex): Promise<void> {
  await storeProjectIndex(change(await fetchProjectIndex()));
}

/**
 * Saves the open manual as a project archive and its index entry, and returns
 * the project id. The archive and the index are kept in step: once the
 * archive is written its id is kept for the next try, so a failed index
 * update never leaves a second archive behind, and the save still counts as
 * failed (the manual stays changed). A first save whose index update fails
 * removes its new archive again when it can.
 */
export async function saveCurrentProject(): Promise<string> {
  const snapshot = takeManualSnapshot();
  const { screenshotDir, currentProjectId } = useAppStore.getState();
  // A manual restored without its images (the autosave named a folder that
  // is not its session's) still saves, only without pictures, and says so.
  const withoutImages = !screenshotDir && useProjectNotices.getState().restoredWithoutImages;
  if (!screenshotDir && !withoutImages) throw new ProjectFileError(NO_SCREENSHOT_DIR_MESSAGE);
  const projectId = currentProjectId || crypto.randomUUID();

  const metadata = buildProjectMetadata(snapshot, new Date());
  const writeArchive = async (written: ManualSnapshot): Promise<unknown> => {
    const imageEntries = collectImageEntries(written.chapters, screenshotDir ?? "");
    const hostReply = await invoke("save_project", {
      projectId,
      projectJson: toJsonText(buildProjectDocument(written, metadata)),
      metaJson: toJsonText(metadata),
      imageEntries: withoutImages ? [] : imageEntries,
    });
    return withoutImages ? { skipped_images: imageEntries } : hostReply;
  };
  // The document lists only the candidates the archive holds. Which ones the
  // host could not pack is known once it wrote them: those are taken off the
  // lists and the archive is written again.
  let written = withoutImages ? withCandidatesLeftOut(snapshot, allCandidateIds(snapshot.chapters)) : snapshot;
  let reply = await writeArchive(written);
  const notPacked = leftOutCandidateIds(reply);
  if (notPacked.size > 0) {
    written = withCandidatesLeftOut(written, notPacked);
    reply = await writeArchive(written);
  }

  try {
    await updateIndex((index) => {
      const entryTime = storedTime(new Date());
      const existing = index.projects.find((entry) => entry.id === projectId);
      return withEntry(index, buildIndexEntry(projectId, written, existing?.created_at ?? entryTime, entryTime));
    });
  } catch (failure) {
    await keepArchiveInStep(projectId, currentProjectId);
    throw new ProjectFileError(`${INDEX_UPDATE_FAILED_MESSAGE}: ${errorText(failure)}`);
  }

  useAppStore.getState().setCurrentProjectId(projectId);
  if (written.chapters !== snapshot.chapters) takeOffEditorCandidates(snapshot, written);
  useEditorStore.getState().markSaved();
  clearDirtyIfUnchanged(written);
  useProjectNotices.getState().setStepsWithoutImage(stepsWithoutImage(reply, written.chapters));
  return projectId;
}

function allCandidateIds(chapters: readonly Chapter[]): Set<string> {
  return new Set(chapters.flatMap((chapter) => chapter.steps.flatMap((step) => step.candidateImageIds)));
}

function withCandidatesLeftOut(snapshot: ManualSnapshot, candidates: ReadonlySet<string>): ManualSnapshot {
  return { ...snapshot, chapters: withoutCandidates(snapshot.chapters, candidates) };
}

/**
 * The editor lists no more candidates than the saved document: the written
 * chapters take the place of the saved ones when nothing was edited during
 * the save, else the same candidates leave the edited lists.
 */
function takeOffEditorCandidates(saved: ManualSnapshot, written: ManualSnapshot): void {
  const editor = useEditorStore.getState();
  if (editor.chapters === saved.chapters) {
    useEditorStore.setState({ chapters: written.chapters });
    return;
  }
  const kept = allCandidateIds(written.chapters);
  const gone = new Set([...allCandidateIds(saved.chapters)].filter((id) => !kept.has(id)));
  useEditorStore.setState({ chapters: withoutCandidates(editor.chapters as Chapter[], gone) });
}

/**
 * After the archive was written but the index was not: a project that was
 * already saved keeps its id (its entry is only stale); a first save takes
 * its new archive back, or, when that fails too, keeps the id so the next
 * save writes that same archive and its entry.
 */
async function keepArchiveInStep(projectId: string, previousId: string | null): Promise<void> {
  if (previousId) return;
  try {
    await invoke("delete_project", { projectId });
  } catch (failure) {
    console.warn("[projects] could not remove the archive of a failed first save:", failure);
    useAppStore.getState().setCurrentProjectId(projectId);
  }
}

/** Opens a saved project into the editor; the editor and the app store stay as they were when it fails. */
export async function openProject(projectId: string): Promise<void> {
  const loaded = await invoke("load_project", { projectId });
  const document = parseStoredJson(loaded.project_json);
  const { manual: stored, leftOut } = readManualLeavingOut(document);
  const video = readVideoInfo(document);
  // A candidate whose picture did not read leaves its step's list, so the
  // next save lists what the archive holds.
  const damagedCandidates = leftOutCandidateIds(loaded);
  const manual = { ...stored, chapters: withoutCandidates(stored.chapters, damagedCandidates) };
  openManual({
    manual,
    video: {
      filename: video.filename,
      durationSec: video.duration_sec,
      resolution: video.resolution,
      trimStartSec: video.trim_start_sec,
      trimEndSec: video.trim_end_sec,
    },
    sessionId: `project_${projectId}`,
    screenshotDir: loaded.screenshot_dir,
    projectId,
    saved: true,
  });
  useProjectNotices.getState().setLeftOutOnOpen(leftOut);
  useProjectNotices.getState().setStepsOpenedWithoutImage(stepsWithoutImage(loaded, manual.chapters));
  useProjectNotices.getState().setStepsOpenedWithoutCandidates(stepsListingCandidates(stored.chapters, damagedCandidates));
}

/** Copies a project's archive to a file the user picks; false when the user cancelled. */
export async function exportProjectArchive(projectId: string, title: string): Promise<boolean> {
  const destPath = await saveDialog({ defaultPath: suggestedFileName(title, "qvproj"), filters: [PROJECT_FILE_FILTER] });
  if (!destPath) return false;
  await invoke("export_project", { projectId, destPath });
  return true;
}

/** Imports an archive the user picks as a new project at the front of the list; false when cancelled. */
export async function importProjectArchive(): Promise<boolean> {
  const picked = await openDialog({ multiple: false, filters: [PROJECT_FILE_FILTER] });
  const sourcePath = Array.isArray(picked) ? picked[0] : picked;
  if (!sourcePath) return false;
  const imported = await invoke("import_project", { sourcePath });
  const now = storedTime(new Date());
  const listed = updateIndex((index) => ({
    ...index,
    projects: [
      {
        id: imported.project_id,
        title: imported.title,
        video_filename: imported.video_filename,
        chapter_count: imported.chapter_count,
        step_count: imported.step_count,
        created_at: now,
        updated_at: now,
      },
      // The host lists a project it finds without an entry; this one is it.
      ...index.projects.filter((entry) => entry.id !== imported.project_id),
    ],
  }));
  // An imported copy that the list cannot show would only take up room.
  await listed.catch(async (failure: unknown) => {
    await invoke("delete_project", { projectId: imported.project_id }).catch(() => {});
    throw failure;
  });
  return true;
}

/** Removes a project's archive, then its index entry. */
export async function removeProject(projectId: string): Promise<void> {
  await invoke("delete_project", { projectId });
  await updateIndex((index) => ({ ...index, projects: index.projects.filter((entry) => entry.id !== projectId) }));
}
