import { create } from "zustand";
import type { AnalysisStatus } from "@/model/analysisStatus";
import { MIN_VIDEO_DURATION_SEC } from "@/model/constants";

export type { AnalysisStatus } from "@/model/analysisStatus";

export type PageName = "main" | "editor";

/** The chosen video, built from the probe result or restored from a saved project. */
export interface SelectedVideo {
  filename: string;
  /** Empty when the video is known only from a saved project or an autosave. */
  filePath: string;
  durationSec: number;
  resolution: string;
  codec: string;
  fileSize: number;
}

export type TrimErrorKey = "trim.errorStartAfterEnd";
export type TrimWarningKey = "trim.warningTooShort";

export interface AppState {
  currentPage: PageName;
  videoInfo: SelectedVideo | null;
  /** Finished text, translated when it was set. */
  videoError: string | null;
  /** Finished text, translated when it was set. */
  videoWarning: string | null;
  trimStartSec: number;
  trimEndSec: number;
  /** Message key, translated where it is shown so it follows a language switch. */
  trimError: TrimErrorKey | null;
  /** Message key, translated where it is shown so it follows a language switch. */
  trimWarning: TrimWarningKey | null;
  analysisStatus: AnalysisStatus;
  analysisProgress: number;
  analysisError: string | null;
  /** The technical words under the error, for whoever helps; null when the message says it all. */
  analysisErrorDetail: string | null;
  sessionId: string | null;
  screenshotDir: string | null;
  analysisAbortController: AbortController | null;
  currentProjectId: string | null;
  isTemplateEditorOpen: boolean;
}

export interface AppActions {
  openTemplateEditor(): void;
  closeTemplateEditor(): void;
  setCurrentPage(page: PageName): void;
  setSessionId(id: string | null): void;
  setScreenshotDir(folder: string | null): void;
  setVideoInfo(video: SelectedVideo): void;
  setVideoError(text: string | null): void;
  setVideoWarning(text: string | null): void;
  setTrimRange(startSec: number, endSec: number): void;
  clearVideo(): void;
  setAnalysisStatus(status: AnalysisStatus): void;
  setAnalysisProgress(percent: number): void;
  setAnalysisError(message: string | null, detail?: string | null): void;
  setAnalysisAbortController(controller: AbortController | null): void;
  setCurrentProjectId(id: string | null): void;
  /** Clears the analysis, session and project fields; does not abort a running analysis. */
  resetAnalysisState(): void;
  /** Aborts a running analysis, then returns every field to its initial value. */
  resetForLogout(): void;
}

export type AppStore = AppState & AppActions;

export function initialAppState(): AppState {
  return {
    currentPage: "main",
    videoInfo: null,
    videoError: null,
    videoWarning: null,
    trimStartSec: 0,
    trimEndSec: 0,
    trimError: null,
    trimWarning: null,
    analysisStatus: "READY",
    analysisProgress: 0,
    analysisError: null,
    analysisErrorDetail: null,
    sessionId: null,
    screenshotDir: null,
    analysisAbortController: null,
    currentProjectId: null,
    isTemplateEditorOpen: false,
  };
}

/** The messages a trim range draws; the range itself is stored as given, never clamped. */
export function trimMessages(
  startSec: number,
  endSec: number,
): { trimError: TrimErrorKey | null; trimWarning: TrimWarningKey | null } {
  if (startSec >= endSec) return { trimError: "trim.errorStartAfterEnd", trimWarning: null };
  if (endSec - startSec < MIN_VIDEO_DURATION_SEC) return { trimError: null, trimWarning: "trim.warningTooShort" };
  return { trimError: null, trimWarning: null };
}

export const useAppStore = create<AppStore>()((set, get) => ({
  ...initialAppState(),

  openTemplateEditor: () => set({ isTemplateEditorOpen: true }),
  closeTemplateEditor: () => set({ isTemplateEditorOpen: false }),
  setCurrentPage: (page) => set({ currentPage: page }),
  setSessionId: (id) => set({ sessionId: id }),
  setScreenshotDir: (folder) => set({ screenshotDir: folder }),

  // A new video starts untrimmed; a short one is warned about by the drop zone, not here.
  setVideoInfo: (video) =>
    set({
      videoInfo: video,
      videoError: null,
      videoWarning: null,
      trimStartSec: 0,
      trimEndSec: video.durationSec,
      trimError: null,
      trimWarning: null,
    }),
  setVideoError: (text) => set({ videoError: text }),
  setVideoWarning: (text) => set({ videoWarning: text }),
  setTrimRange: (startSec, endSec) =>
    set({ trimStartSec: startSec, trimEndSec: endSec, ...trimMessages(startSec, endSec) }),
  clearVideo: () =>
    set({
      videoInfo: null,
      videoError: null,
      videoWarning: null,
      trimError: null,
      trimWarning: null,
      trimStartSec: 0,
      trimEndSec: 0,
    }),

  setAnalysisStatus: (status) => set({ analysisStatus: status }),
  setAnalysisProgress: (percent) => set({ analysisProgress: percent }),
  setAnalysisError: (message, detail = null) => set({ analysisError: message, analysisErrorDetail: detail }),
  setAnalysisAbortController: (controller) => set({ analysisAbortController: controller }),
  setCurrentProjectId: (id) => set({ currentProjectId: id }),

  resetAnalysisState: () =>
    set({
      analysisStatus: "READY",
      analysisProgress: 0,
      analysisError: null,
      analysisErrorDetail: null,
      analysisAbortController: null,
      sessionId: null,
      screenshotDir: null,
      currentProjectId: null,
    }),
  resetForLogout: () => {
    // Abort first, so the running pipeline learns of its cancellation before its handle is dropped.
    get().analysisAbortController?.abort();
    set(initialAppState());
  },
}));
