/*
 * The host's page commands: each name with the argument record it takes
 * (camelCase keys) and the record it answers with (snake_case keys, as the
 * host writes them). `invoke` reads this map, so a misspelled name or a
 * wrong argument does not compile.
 */

/** What the host's probe reports about a video file. */
export interface VideoInfo {
  filename: string;
  duration_sec: number;
  resolution: string;
  codec: string;
  file_size: number;
  /**
   * From the first timestamp to the end: what the user sees and the limits
   * judge. `duration_sec` is the container's own figure, which some
   * containers count from zero, so a recording that starts late reads long.
   */
  length_sec?: number | null;
  /** Whether there is a sound track; without one there is nothing to transcribe. */
  has_audio?: boolean;
}

/** What could be read of a recording at the end of a trimmed range (seconds of the recording). */
export interface RecordingEnd {
  /** Where the last packet read ends; null when nothing could be read there. */
  data_end_sec: number | null;
  /** Where the container says the recording ends. */
  index_end_sec: number;
  has_audio: boolean;
  /** FFmpeg found the file's data ending before what its index promises. */
  ends_early: boolean;
}

export interface SendCodeResponse {
  message: string;
  /** Seconds until the code expires. */
  expires_in?: number | null;
}

/** The signed-in account. */
export interface UserInfo {
  id: string;
  email: string;
}

export interface VerifyCodeResponse {
  /** The host keeps the session token itself; the page never reads it. */
  token: string;
  user: UserInfo;
}

export interface AuthStatus {
  authenticated: boolean;
  email: string | null;
}

export interface AnalysisSessionReply {
  session_id: string;
  api_base_url: string;
}

/** One image a save packs: where it is now, and whether it is a step's candidate. */
export interface ImageEntry {
  image_id: string;
  source_path: string;
  is_candidate: boolean;
}

export interface LoadProjectResult {
  project_json: string;
  meta_json: string;
  screenshot_dir: string;
  /** The pictures left out because their entry did not read as a whole PNG within the pixel bound. */
  skipped_images?: { image_id: string; is_candidate: boolean }[];
}

export interface ImportProjectResult {
  project_id: string;
  title: string;
  video_filename: string;
  chapter_count: number;
  step_count: number;
}

/**
 * One of the app's own files that the host would not hand over (damaged, or
 * larger or more deeply nested than an imported project may be): it is kept
 * under `kept_as` in the data folder, and the load goes on as if there were
 * none. For the project index, `text` is the index the host built again
 * from the saved projects.
 */
export interface SetAsideReply {
  set_aside: { file: string; kept_as: string; reason: string };
  text?: string;
}

/**
 * What the recovery offer needs of the autosave, summed up by the host so
 * that the page never parses a large file while it starts: the time the
 * autosave was written (null when it holds none a clock would write) and
 * the text's length in UTF-16 units.
 */
export interface AutosaveSummary {
  saved_at: string | null;
  text_length: number;
}

interface TrimmedMedia {
  videoPath: string;
  sessionId: string;
  trimStartSec: number;
  trimEndSec: number;
}

type NoArgs = Record<string, never>;

export interface HostCommands {
  probe_video: { args: { path: string }; result: VideoInfo };
  extract_audio: { args: TrimmedMedia; result: string };
  create_light_video: { args: TrimmedMedia; result: string };
  read_recording_end: { args: Omit<TrimmedMedia, "sessionId">; result: RecordingEnd };
  /** Removes the session's audio and light video; its screenshots stay. */
  remove_analysis_media: { args: { sessionId: string }; result: null };
  extract_screenshots: {
    args: { videoPath: string; sessionId: string; timestamps: number[]; imageIds: string[] };
    result: string[];
  };
  select_stable_frames: {
    args: {
      videoPath: string;
      timestamps: number[];
      rangeSec: number;
      numCandidates: number;
      /**
       * The screenshot request that will follow, when known: the host then
       * makes those screenshots from the frames it decodes for the search.
       */
      screenshotIntervalSec?: number;
      screenshotCandidates?: number;
      screenshotEarliestSec?: number;
      screenshotLatestSec?: number;
    };
    result: number[];
  };
  crop_image: {
    args: { sessionId: string; imageId: string; x: number; y: number; width: number; height: number };
    result: string;
  };
  copy_image_to_session: { args: { sourcePath: string; sessionId: string }; result: string };
  list_screenshots: { args: { sessionId: string }; result: string[] };
  read_screenshot_base64: { args: { sessionId: string; imageId: string }; result: string };
  read_screenshot_bytes: { args: { sessionId: string; imageId: string }; result: Uint8Array };
  /** Per image id, the PNG header's facts, or why the file cannot be used. */
  read_screenshot_headers: {
    args: { sessionId: string; imageIds: string[] };
    result: Record<string, { width: number; height: number; plainRgb: boolean; version?: string } | { error: string }>;
  };
  write_screenshot_base64: { args: { sessionId: string; dataUrl: string }; result: string };
  auth_send_code: { args: { email: string }; result: SendCodeResponse };
  auth_verify_code: { args: { email: string; code: string }; result: VerifyCodeResponse };
  auth_logout: { args: NoArgs; result: null };
  auth_get_status: { args: NoArgs; result: AuthStatus };
  start_analysis_session: { args: { minutes: number }; result: AnalysisSessionReply };
  finish_analysis_session: { args: { sessionId: string }; result: null };
  refund_analysis_session: { args: { sessionId: string }; result: null };
  /** The reply lists the images left out; its reader checks it. */
  save_project: {
    args: { projectId: string; projectJson: string; metaJson: string; imageEntries: ImageEntry[] };
    result: unknown;
  };
  load_project: { args: { projectId: string }; result: LoadProjectResult };
  delete_project: { args: { projectId: string }; result: null };
  export_project: { args: { projectId: string; destPath: string }; result: null };
  import_project: { args: { sourcePath: string }; result: ImportProjectResult };
  /** The index text, or the file set aside when it was out of bounds. */
  load_project_index: { args: NoArgs; result: string | SetAsideReply };
  save_project_index: { args: { indexJson: string }; result: null };
  save_autosave: { args: { autosaveJson: string }; result: null };
  /** The autosave text, null when there is none, or the file set aside when it was out of bounds. */
  load_autosave: { args: NoArgs; result: string | null | SetAsideReply };
  /** The autosave summed up, null when there is none or it is empty, or the file set aside when it holds no manual to restore. */
  load_autosave_summary: { args: NoArgs; result: AutosaveSummary | null | SetAsideReply };
  delete_autosave: { args: NoArgs; result: null };
  get_projects_dir: { args: NoArgs; result: string };
  /** `maxBytes` refuses a longer file before any of it is read. */
  read_file_binary: { args: { filePath: string; maxBytes?: number }; result: Uint8Array };
  write_binary_file: { args: { filePath: string; data: Uint8Array }; result: null };
  /** Keeps a drawn picture for the documents of one export; answers its token. */
  hold_export_picture: { args: { data: Uint8Array }; result: string };
  release_export_pictures: { args: { tokens: string[] }; result: null };
  /** Writes a composed document with each stand-in replaced by its picture, read by the host. */
  write_export_document: {
    args: {
      filePath: string;
      format: "pdf" | "docx" | "pptx";
      data: Uint8Array;
      pictures: ({ standIn: Uint8Array } & ({ sessionId: string; imageId: string } | { token: string }))[];
    };
    result: null;
  };
}

export type HostCommandName = keyof HostCommands;
export type CommandArgs<K extends HostCommandName> = HostCommands[K]["args"];
export type CommandResult<K extends HostCommandName> = HostCommands[K]["result"];
