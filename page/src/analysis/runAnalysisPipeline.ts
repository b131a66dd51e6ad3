import { type AnalysisStatus, useAppStore } from "@/state/appStore";
import type { AppSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";
import { type CommandArgs, emit, invoke, type RecordingEnd } from "@/bridge";
import { openManual } from "@/projects/openManual";
import { useProjectNotices } from "@/projects/projectNotices";
import type { AnalysisResult, Step } from "@/model/manual";
import { untilAborted } from "@/model/untilAborted";
import { useAuthStore } from "@/account/authStore";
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
import { isSignInRefused } from "./signInRefusal";
import { keepMadeCandidates, planScreenshots, screenshotFolderOf, screenshotPlanHint } from "./screenshotPlan";
import type { AnalysisRequest } from "./analysisTypes";

// One run from the trimmed recording to the manual in the editor. Every
// phase publishes its status and progress to the app store, which the
// analysing view shows. The audio is made and the recording's end checked
// before the first AI request, so a recording cut short costs the user
// nothing. Host work that only a later phase needs runs while the run
// waits on the service: the light video while the transcript is fetched,
// and the stable frames of the first answer while it is reviewed. A
// cancel takes effect at once in every phase: proxy requests and waits
// stop, the host hears of it and stops the side programs of the run's media
// commands, and the run stops waiting for a host command and goes on to the
// refund; a failure stops the host work beside it the same way. The audio
// and the light video are removed as soon as the review is done, and on
// every failure and cancel.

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
function frameTimes(steps: Step[], trimStartSec: number, warn = true): number[] {
  const times: number[] = [];
  for (const step of steps) {
    const seconds = parseImageTime(step.imageTime);
    if (seconds === undefined) {
      const fallback = times.at(-1) ?? trimStartSec;
      if (warn) console.warn("[analysis] unreadable image time, using", fallback, "for step:", step.stepTitle, step.imageTime);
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

type PlanHint = ReturnType<typeof screenshotPlanHint>;

const selectStableFrames = (videoPath: string, times: number[], plan: PlanHint): Promise<number[]> =>
  invoke("select_stable_frames", {
    videoPath,
    timestamps: times,
    rangeSec: STABLE_FRAME_RANGE_SEC,
    numCandidates: STABLE_FRAME_CANDIDATES,
    ...plan,
  });

/**
 * The stable frame of each time, taking those chosen ahead for the first
 * answer's times (`ahead`, for `aheadTimes`) and choosing only the others.
 * A time's frame depends on that time, the recording and the plan alone,
 * so the answers are those of one request for all the times. A failed
 * choice keeps the times as they are.
 */
async function chooseStableFrames(
  videoPath: string,
  times: number[],
  plan: PlanHint,
  aheadTimes: number[],
  ahead: Promise<number[]>,
): Promise<number[]> {
  try {
    const known = new Map<number, number>();
    const answered = await ahead;
    aheadTimes.forEach((time, i) => known.set(time, answered[i] ?? time));
    const missing = [...new Set(times.filter((time) => !known.has(time)))];
    if (missing.length > 0) {
      const chosen = await selectStableFrames(videoPath, missing, plan);
      missing.forEach((time, i) => known.set(time, chosen[i] ?? time));
    }
    return times.map((time) => known.get(time) ?? time);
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
  const host = <K extends "extract_audio" | "create_light_video" | "extract_screenshots" | "list_screenshots">(cmd: K, args: CommandArgs<K>) =>
    untilCancelled(invoke(cmd, ...([args] as [CommandArgs<K>])));
  // Host work the run goes on beside, until a later phase awaits it.
  const besides = new Set<Promise<unknown>>();
  const beside = <T>(work: Promise<T>): Promise<T> => {
    besides.add(work);
    const settled = () => besides.delete(work);
    work.then(settled, settled);
    return work;
  };

  try {
    publish("EXTRACTING_AUDIO", ANALYSIS_PROGRESS.EXTRACTING_AUDIO);
    throwIfCancelled(signal);
    opening = startAnalysisSession(minutes);
    session = await untilCancelled(opening);
    const { sessionId, apiBaseUrl } = session;
    throwIfCancelled(signal);
    const audioPath = await host("extract_audio", trim);
    throwIfCancelled(signal);
    const readable = await untilCancelled(recordingEnd({ videoPath, trimStartSec: start, trimEndSec: end }));
    throwIfCancelled(signal);
    throwIfRecordingCut(request, readable);

    // The light video row stays active until the video is made; the
    // transcript's row then shows what is still awaited.
    publish("CREATING_LIGHT_VIDEO", ANALYSIS_PROGRESS.CREATING_LIGHT_VIDEO);
    const [lightVideoPath, transcript] = await lightVideoAndTranscript(
      beside(host("create_light_video", trim)),
      (stop) => fetchTranscript(audioPath, apiBaseUrl, sessionId, settings.preferences.audioLanguage, stop),
      signal,
      () => publish("TRANSCRIBING", ANALYSIS_PROGRESS.TRANSCRIBING),
    );
    throwIfCancelled(signal);

    publish("ANALYZING_CONTENT", ANALYSIS_PROGRESS.ANALYZING_CONTENT);
    const language = settings.preferences.outputLanguage;
    const first = await analyzeVideo(lightVideoPath, transcript, apiBaseUrl, sessionId, signal, language);
    throwIfCancelled(signal);

    publish("VALIDATING_STRUCTURE", ANALYSIS_PROGRESS.VALIDATING_STRUCTURE);
    throwIfCancelled(signal);
    const interval = settings.preferences.candidateIntervalSec;
    const hint = screenshotPlanHint(start, end, interval);
    const aheadTimes = frameTimes(allSteps(first.result), start, false);
    const ahead = beside(untilCancelled(selectStableFrames(videoPath, aheadTimes, hint)));
    const reviewed = await validateStructure(first.fileUri, first.result, apiBaseUrl, sessionId, lightVideoPath, signal, language);
    const { manual } = reviewed;
    const cuts = [...first.cuts, ...reviewed.cuts];
    throwIfCancelled(signal);
    mediaRemoved = true;
    await removeMedia(mediaSessionId);

    publish(null, ANALYSIS_PROGRESS.EXTRACTING_IMAGES);
    const steps = allSteps(manual);
    const chosen = await untilCancelled(chooseStableFrames(videoPath, frameTimes(steps, start), hint, aheadTimes, ahead));
    steps.forEach((step, index) => {
      if (index < chosen.length) step.imageTime = formatImageTime(chosen[index] - start);
    });
    throwIfCancelled(signal);

    publish("EXTRACTING_IMAGES", null);
    const plan = planScreenshots(steps, chosen, start, end, interval);
    const paths = await host("extract_screenshots", { videoPath, sessionId: mediaSessionId, ...plan });
    throwIfCancelled(signal);
    // A candidate time past the recording's last frame makes no picture; the
    // steps list only those made. Unlisted, they stay as planned: a save
    // takes off what it could not pack.
    const made = await host("list_screenshots", { sessionId: mediaSessionId }).catch((failure: unknown) => {
      if (isAbortError(failure)) throw failure;
      console.warn("[analysis] the screenshots made could not be listed:", failure);
      return undefined;
    });
    throwIfCancelled(signal);
    if (made) keepMadeCandidates(steps, new Set(made));
    const folder = paths.length > 0 ? screenshotFolderOf(paths[0]) : undefined;
    if (folder !== undefined && isCurrent()) app.setScreenshotDir(folder);

    if (settings.template.enableAutoAnnotation && sessionId && apiBaseUrl) {
      await annotateSteps(manual, settings, session, signal, publish);
    }

    publish(null, ANALYSIS_PROGRESS.EDITING);
    let finishRefused = false;
    await finishAnalysisSession(sessionId).catch((error: unknown) => {
      finishRefused = isSignInRefused(error);
      console.warn("解析セッションの完了通知に失敗しました");
    });
    if (!isCurrent()) return;
    app.setAnalysisStatus("EDITING");
    app.setAnalysisAbortController(null);
    openManual({ manual });
    // After the opening, which clears the notices of the manual before.
    useProjectNotices.getState().setAnswerCuts(cuts);
    // The manual stays open behind the sign-in screen.
    if (finishRefused) await useAuthStore.getState().endLapsedSignIn();
  } catch (error) {
    // Host work still going beside the failed phase is stopped as a cancel
    // stops it (a cancel has told the host already).
    if (besides.size > 0 && !signal.aborted) tellHostOfCancel();
    // A refused token ends the sign-in; the refund still tries with it, so
    // the host keeps the cancel for the same account's next sign-in.
    let refundRefused = false;
    if (session) {
      await cancelAnalysisSession(session.sessionId).catch((refusal: unknown) => {
        refundRefused = isSignInRefused(refusal);
        console.error("[analysis] the analysis session could not be refunded");
      });
    } else if (opening) {
      // Cancelled while the session was opening: it may still open, and is refunded then.
      refundWhenOpened(opening);
    }
    // The host hears of a cancel before this request: a media command of
    // the run still going is stopped and removes its own partial file.
    if (!mediaRemoved) await removeMedia(mediaSessionId);
    if (!isCurrent()) return;
    if (isSignInRefused(error) || isAbortError(error) || signal.aborted) {
      // After a refused sign-in too the recording and its trim stay, as
      // after a cancel; the sign-in screen says why the run ended.
      app.resetAnalysisState();
    } else {
      const failure = analysisFailure(error);
      app.setAnalysisError(failure.message, failure.detail);
      app.setAnalysisStatus("ERROR");
      app.setAnalysisAbortController(null);
    }
    if (isSignInRefused(error) || refundRefused) await useAuthStore.getState().endLapsedSignIn();
  }
}

/**
 * The light video and the transcript, made side by side; `madeFirst` is
 * called when the video is ready while the transcript is still awaited. The
 * first failure ends both: a failed light video stops the transcript's
 * requests, and the caller stops the host's work when the transcript fails.
 */
async function lightVideoAndTranscript(
  lightVideo: Promise<string>,
  transcribe: (signal: AbortSignal) => Promise<string>,
  signal: AbortSignal,
  madeFirst: () => void,
): Promise<[string, string]> {
  const stop = new AbortController();
  const stopTranscript = () => stop.abort();
  signal.addEventListener("abort", stopTranscript, { once: true });
  let transcribed = false;
  let over = false;
  const transcript = transcribe(stop.signal).then((text) => {
    transcribed = true;
    return text;
  });
  // Awaited before the video's failure stops the transcript, so the run
  // ends with that failure, not with the stopped request's.
  const both = Promise.all([lightVideo, transcript]);
  lightVideo.then(() => {
    if (!transcribed && !over && !signal.aborted) madeFirst();
  }, stopTranscript);
  try {
    return await both;
  } finally {
    over = true;
    signal.removeEventListener("abort", stopTranscript);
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
        if (isAbortError(error) || isSignInRefused(error)) throw error;
        console.warn("Auto-annotation skipped for step:", step.stepTitle, error);
      }
      previous = { imagePath, actions: step.actions };
      done += 1;
      publish(null, Math.round(ANNOTATION_START + ((ANNOTATION_END - ANNOTATION_START) * done) / total));
    }
  }
}
