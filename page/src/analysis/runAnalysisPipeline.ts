import { type AnalysisStatus, useAppStore } from "@/state/appStore";
import type { AppSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { type CommandArgs, emit, invoke, type RecordingEnd } from "@/bridge";
import { openManual } from "@/projects/openManual";
import { useProjectNotices } from "@/projects/projectNotices";
import type { AnalysisResult, Step } from "@/model/manual";
import { untilAborted } from "@/model/untilAborted";
import { analysisFailure } from "./analysisErrorText";
import {
  cancelAnalysisSession,
  finishAnalysisSession,
  type OpenedSession,
  refundWhenOpened,
  startAnalysisSession,
} from "./analysisSession";
import { annotatedStepImage } from "./autoAnnotate/annotatedStepImage";
import { autoAnnotateStep, type PreviousStepContext } from "./autoAnnotation";
import { formatImageTime, parseImageTime } from "./imageTimes";
import { analyzeVideo, validateStructure } from "./proxy/analyzeVideo";
import { abortError, isAbortError, throwIfCancelled } from "./proxy/retry";
import { fetchTranscript } from "./proxy/transcribe";
import { throwIfRecordingCut } from "./recordingCut";
import { planScreenshots, screenshotFolderOf, screenshotPlanHint } from "./screenshotPlan";
import type { AnalysisRequest } from "./analysisTypes";

// One run from the trimmed recording to the manual in the editor. Every
// phase publishes its status and progress to the app store, which the
// analysing view shows. Both media files are made and checked before the
// first AI request, so a recording cut short costs the user nothing. A
// cancel takes effect at once in every phase: proxy requests and waits
// stop, the host hears of it and stops the side programs of the run's media
// commands, and the run stops waiting for a host command and goes on to the
// refund. The audio and the light video are removed as soon as the review
// is done, and on every failure and cancel.

export const ANALYSIS_PROGRESS: Readonly<Record<AnalysisStatus, number>> = {
  READY: 0,
  EXTRACTING_AUDIO: 0,
  CREATING_LIGHT_VIDEO: 5,
  TRANSCRIBING: 15,
  ANALYZING_CONTENT: 20,
  VALIDATING_STRUCTURE: 35,
  EXTRACTING_IMAGES: 40,
  AUTO_ANNOTATING: 50,
  EDITING: 95,
  GENERATING_OUTPUT: 0,
  COMPLETED: 100,
  ERROR: 0,
};

const STABLE_FRAME_RANGE_SEC = 0.5;
const STABLE_FRAME_CANDIDATES = 5;
const ANNOTATION_START = ANALYSIS_PROGRESS.AUTO_ANNOTATING;
const ANNOTATION_END = ANALYSIS_PROGRESS.EDITING;

const allSteps = (manual: AnalysisResult): Step[] => manual.chapters.flatMap((chapter) => chapter.steps);

/**
 * Seconds of the source video for each step's image time. A time that
 * reads as no number takes the previous step's (the trim start for the
 * first), so one odd answer does not end a paid run.
 */
function frameTimes(steps: Step[], trimStartSec: number): number[] {
  const times: number[] = [];
  for (const step of steps) {
    const seconds = parseImageTime(step.imageTime);
    if (seconds === undefined) {
      const fallback = times.at(-1) ?? trimStartSec;
      console.warn("[analysis] unreadable image time, using", fallback, "for step:", step.stepTitle, step.imageTime);
      times.push(fallback);
    } else {
      times.push(seconds + trimStartSec);
    }
  }
  return times;
}

/**
 * What could be read at the end of the trimmed range. A check that could
 * not be made stops nothing: the extractions before it read the file.
 */
async function recordingEnd(trim: { videoPath: string; trimStartSec: number; trimEndSec: number }): Promise<RecordingEnd> {
  try {
    return await invoke("read_recording_end", trim);
  } catch (error) {
    console.warn("[analysis] the recording's end could not be read:", error);
    return { data_end_sec: trim.trimEndSec, index_end_sec: trim.trimEndSec, has_audio: false, ends_early: false };
  }
}

/** The audio and the light video are large and no later phase reads them; the screenshots stay. */
async function removeMedia(sessionId: string): Promise<void> {
  await invoke("remove_analysis_media", { sessionId }).catch((error: unknown) =>
    console.warn("[analysis] the audio and light video could not be removed:", error),
  );
}

async function chooseStableFrames(videoPath: string, times: number[], plan: ReturnType<typeof screenshotPlanHint>): Promise<number[]> {
  try {
    return await invoke("select_stable_frames", {
      videoPath,
      timestamps: times,
      rangeSec: STABLE_FRAME_RANGE_SEC,
      numCandidates: STABLE_FRAME_CANDIDATES,
      ...plan,
    });
  } catch (error) {
    console.warn("Smart frame selection failed, using original timestamps:", error);
    return times;
  }
}

/** The event that has the host stop the media work of the analysis it was asked for. */
const ANALYSIS_CANCELLED_EVENT = "analysis:cancelled";

function tellHostOfCancel(): void {
  emit(ANALYSIS_CANCELLED_EVENT).catch((error: unknown) => {
    console.warn("[analysis] the host could not be told of the cancel:", error);
  });
}

export async function runAnalysisPipeline(request: AnalysisRequest, signal: AbortSignal): Promise<void> {
  // Before the run's own abort listeners, so the host hears of a cancel
  // first, not after the refund.
  signal.addEventListener("abort", tellHostOfCancel, { once: true });
  try {
    await runPipeline(request, signal);
  } finally {
    signal.removeEventListener("abort", tellHostOfCancel);
  }
}

async function runPipeline(request: AnalysisRequest, signal: AbortSignal): Promise<void> {
  const app = useAppStore.getState();
  // A run that a newer one replaced must not write over the newer one's state.
  const isCurrent = () => {
    const controller = useAppStore.getState().analysisAbortController;
    return controller === null || controller.signal === signal;
  };
  const publish = (status: AnalysisStatus | null, progress: number | null) => {
    if (!isCurrent()) return;
    // The progress first, so a view that sees the new status sees its figure too.
    if (progress !== null) app.setAnalysisProgress(progress);
    if (status !== null) app.setAnalysisStatus(status);
  };

  const { videoInfo, trimStartSec: start, trimEndSec: end } = request;
  const videoPath = videoInfo.filePath;
  const mediaSessionId = `session_${Date.now()}`;
  app.setSessionId(mediaSessionId);
  const settings: AppSettings = useSettingsStore.getState().settings;
  const minutes = Math.max(1, Math.ceil((end - start) / 60));
  const trim = { videoPath, sessionId: mediaSessionId, trimStartSec: start, trimEndSec: end };
  let opening: Promise<OpenedSession> | null = null;
  let session: OpenedSession | null = null;
  let mediaRemoved = false;
  // A host command's late reply is dropped; the host stops an analysis
  // command itself when the run tells it of the cancel.
  const untilCancelled = <T>(work: Promise<T>) => untilAborted(work, signal, () => abortError("Pipeline cancelled"));
  const host = <K extends "extract_audio" | "create_light_video" | "extract_screenshots">(cmd: K, args: CommandArgs<K>) =>
    untilCancelled(invoke(cmd, ...([args] as [CommandArgs<K>])));

  try {
    publish("EXTRACTING_AUDIO", ANALYSIS_PROGRESS.EXTRACTING_AUDIO);
    throwIfCancelled(signal);
    opening = startAnalysisSession(minutes);
    session = await untilCancelled(opening);
    const { sessionId, apiBaseUrl } = session;
    throwIfCancelled(signal);
    const audioPath = await host("extract_audio", trim);
    throwIfCancelled(signal);

    publish("CREATING_LIGHT_VIDEO", ANALYSIS_PROGRESS.CREATING_LIGHT_VIDEO);
    const lightVideoPath = await host("create_light_video", trim);
    throwIfCancelled(signal);
    const readable = await untilCancelled(recordingEnd({ videoPath, trimStartSec: start, trimEndSec: end }));
    throwIfCancelled(signal);
    throwIfRecordingCut(request, readable);

    publish("TRANSCRIBING", ANALYSIS_PROGRESS.TRANSCRIBING);
    const transcript = await fetchTranscript(audioPath, apiBaseUrl, sessionId, settings.preferences.audioLanguage, signal);
    throwIfCancelled(signal);

    publish("ANALYZING_CONTENT", ANALYSIS_PROGRESS.ANALYZING_CONTENT);
    const language = settings.preferences.outputLanguage;
    const first = await analyzeVideo(lightVideoPath, transcript, apiBaseUrl, sessionId, signal, language);
    throwIfCancelled(signal);

    publish("VALIDATING_STRUCTURE", ANALYSIS_PROGRESS.VALIDATING_STRUCTURE);
    throwIfCancelled(signal);
    const reviewed = await validateStructure(first.fileUri, first.result, apiBaseUrl, sessionId, lightVideoPath, signal, language);
    const { manual } = reviewed;
    const cuts = [...first.cuts, ...reviewed.cuts];
    throwIfCancelled(signal);
    mediaRemoved = true;
    await removeMedia(mediaSessionId);

    publish(null, ANALYSIS_PROGRESS.EXTRACTING_IMAGES);
    const steps = allSteps(manual);
    const interval = settings.preferences.candidateIntervalSec;
    const hint = screenshotPlanHint(start, end, interval);
    const chosen = await untilCancelled(chooseStableFrames(videoPath, frameTimes(steps, start), hint));
    steps.forEach((step, index) => {
      if (index < chosen.length) step.imageTime = formatImageTime(chosen[index] - start);
    });
    throwIfCancelled(signal);

    publish("EXTRACTING_IMAGES", null);
    const plan = planScreenshots(steps, chosen, start, end, interval);
    const paths = await host("extract_screenshots", { videoPath, sessionId: mediaSessionId, ...plan });
    throwIfCancelled(signal);
    const folder = paths.length > 0 ? screenshotFolderOf(paths[0]) : undefined;
    if (folder !== undefined && isCurrent()) app.setScreenshotDir(folder);

    if (settings.template.enableAutoAnnotation && sessionId && apiBaseUrl) {
      await annotateSteps(manual, settings, session, signal, publish);
    }

    publish(null, ANALYSIS_PROGRESS.EDITING);
    await finishAnalysisSession(sessionId).catch(() => console.warn("解析セッションの完了通知に失敗しました"));
    if (!isCurrent()) return;
    app.setAnalysisStatus("EDITING");
    app.setAnalysisAbortController(null);
    openManual({ manual });
    // After the opening, which clears the notices of the manual before.
    useProjectNotices.getState().setAnswerCuts(cuts);
  } catch (error) {
    if (session) {
      await cancelAnalysisSession(session.sessionId).catch(() =>
        console.error("[analysis] the analysis session could not be refunded"),
      );
    } else if (opening) {
      // Cancelled while the session was opening: it may still open, and is refunded then.
      refundWhenOpened(opening);
    }
    // The host hears of a cancel before this request: a media command of
    // the run still going is stopped and removes its own partial file.
    if (!mediaRemoved) await removeMedia(mediaSessionId);
    if (!isCurrent()) return;
    if (isAbortError(error) || signal.aborted) {
      app.resetAnalysisState();
      return;
    }
    const failure = analysisFailure(error);
    app.setAnalysisError(failure.message, failure.detail);
    app.setAnalysisStatus("ERROR");
    app.setAnalysisAbortController(null);
  }
}

async function annotateSteps(
  manual: AnalysisResult,
  settings: AppSettings,
  session: OpenedSession,
  signal: AbortSignal,
  publish: (status: AnalysisStatus | null, progress: number | null) => void,
): Promise<void> {
  publish("AUTO_ANNOTATING", ANNOTATION_START);
  throwIfCancelled(signal);
  const folder = useAppStore.getState().screenshotDir;
  if (!folder) return;
  const total = allSteps(manual).length;
  let done = 0;
  for (const chapter of manual.chapters) {
    let previous: PreviousStepContext | null = null;
    for (const step of chapter.steps) {
      throwIfCancelled(signal);
      const imagePath = `${folder}/${step.imageId}.png`;
      try {
        const result = await autoAnnotateStep(
          imagePath,
          step,
          settings.annotation,
          session.apiBaseUrl,
          session.sessionId,
          signal,
          previous,
        );
        if (result) {
          const { annotations, cropRect } = annotatedStepImage(step, result);
          step.annotations = annotations;
          if (cropRect) step.cropRect = cropRect;
        }
      } catch (error) {
        if (isAbortError(error)) throw error;
        console.warn("Auto-annotation skipped for step:", step.stepTitle, error);
      }
      previous = { imagePath, actions: step.actions };
      done += 1;
      publish(null, Math.round(ANNOTATION_START + ((ANNOTATION_END - ANNOTATION_START) * done) / total));
    }
  }
}
