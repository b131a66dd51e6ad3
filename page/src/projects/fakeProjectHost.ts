import type { AutosaveSummary, SetAsideReply } from "@/bridge";
import type { HostBridge } from "@/bridge/host";

/**
 * An in-memory project store behind the page's bridge for unit tests: the
 * archives, the index text and the autosave text, with scripted file-dialog
 * answers and commands that can be made to fail.
 */
export interface FakeArchive {
  projectJson: string;
  metaJson: string;
  imageEntries: { image_id: string; source_path: string; is_candidate: boolean }[];
  /** Images whose entry a load finds damaged and leaves out. */
  damagedImages?: { image_id: string; is_candidate: boolean }[];
}

export interface FakeProjectHost {
  archives: Map<string, FakeArchive>;
  indexText: string | null;
  autosaveText: string | null;
  /** The host's summary of the autosave, when a test sets it; else one worked out from `autosaveText`. */
  autosaveSummary?: AutosaveSummary | null;
  /** Answers of the next file dialogs, first one first: a path, or null for cancel. */
  dialogAnswers: (string | null)[];
  /** A command named here rejects with the text. */
  failures: Map<string, string>;
  /** The next load named here finds its file out of bounds: the host sets it aside, and the file is gone. */
  setAside: Map<SetAsideLoad, SetAsideReply>;
  /** What each call was, in order. */
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Resolves `save_project` with this value (the host's reply) when set. */
  saveReply: unknown;
  /** Image ids whose file is gone: a save leaves them out of the archive and names them in its reply. */
  goneImages: Set<string>;
  /** Holds every call to the named command until `release` is called. */
  hold(cmd: string): { release(): void };
  install(): void;
}

type SetAsideLoad = "load_autosave" | "load_autosave_summary" | "load_project_index";

/** The host's summary of an autosave text: its saved time and length, or null when it is no JSON object. */
function summaryOf(text: string | null): AutosaveSummary | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? "");
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return null;
  const savedAt = (parsed as { project_data?: { metadata?: { processed_at?: unknown } } }).project_data?.metadata?.processed_at;
  return { saved_at: typeof savedAt === "string" && savedAt !== "" ? savedAt : null, text_length: text!.length };
}

export function fakeProjectHost(): FakeProjectHost {
  const held = new Map<string, Promise<void>>();
  const fake: FakeProjectHost = {
    archives: new Map(),
    indexText: null,
    autosaveText: null,
    dialogAnswers: [],
    failures: new Map(),
    setAside: new Map(),
    calls: [],
    saveReply: null,
    goneImages: new Set(),
    hold(cmd) {
      let release = () => {};
      held.set(cmd, new Promise<void>((resolve) => (release = resolve)));
      return {
        release: () => {
          held.delete(cmd);
          release();
        },
      };
    },
    install() {
      const bridge: HostBridge = {
        invoke: (cmd, args) => answer(cmd, (args ?? {}) as Record<string, unknown>),
        channel: () => ({ id: 0, toJSON: () => ({ $channel: 0 }), close: () => {} }),
        listen: () => () => {},
        mediaBase: "http://127.0.0.1:1/",
      };
      window.__qvHost = bridge;
    },
  };

  async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    fake.calls.push({ cmd, args });
    await held.get(cmd);
    const failure = fake.failures.get(cmd);
    if (failure !== undefined) throw failure;
    const setAside = fake.setAside.get(cmd as SetAsideLoad);
    if (setAside) {
      fake.setAside.delete(cmd as SetAsideLoad);
      if (cmd !== "load_project_index") fake.autosaveText = null;
      else fake.indexText = null;
      return setAside;
    }
    const id = args.projectId as string;
    switch (cmd) {
      case "save_project": {
        const entries = args.imageEntries as FakeArchive["imageEntries"];
        const gone = entries.filter((entry) => fake.goneImages.has(entry.image_id));
        fake.archives.set(id, {
          projectJson: args.projectJson as string,
          metaJson: args.metaJson as string,
          imageEntries: entries.filter((entry) => !fake.goneImages.has(entry.image_id)),
        });
        if (fake.saveReply !== null || gone.length === 0) return fake.saveReply;
        return { skipped_images: gone.map(({ image_id, is_candidate }) => ({ image_id, is_candidate })) };
      }
      case "load_project": {
        const archive = fake.archives.get(id);
        if (!archive) throw "プロジェクトファイルが見つかりません";
        return {
          project_json: archive.projectJson,
          meta_json: archive.metaJson,
          screenshot_dir: `/media/Quorvalent/project_${id}/screenshots`,
          skipped_images: archive.damagedImages ?? [],
        };
      }
      case "delete_project":
        fake.archives.delete(id);
        return null;
      case "export_project":
        if (!fake.archives.has(id)) throw "プロジェクトファイルが見つかりません";
        return null;
      case "import_project": {
        const newId = crypto.randomUUID();
        fake.archives.set(newId, { projectJson: '{"meta":{"title":"Imported"},"chapters":[]}', metaJson: "{}", imageEntries: [] });
        return { project_id: newId, title: "Imported", video_filename: "in.mp4", chapter_count: 2, step_count: 5 };
      }
      case "load_project_index":
        return fake.indexText ?? '{"projects":[]}';
      case "save_project_index":
        fake.indexText = args.indexJson as string;
        return null;
      case "save_autosave":
        fake.autosaveText = args.autosaveJson as string;
        return null;
      case "load_autosave":
        return fake.autosaveText;
      case "load_autosave_summary":
        return fake.autosaveSummary !== undefined ? fake.autosaveSummary : summaryOf(fake.autosaveText);
      case "delete_autosave":
        fake.autosaveText = null;
        return null;
      case "plugin:dialog|save":
      case "plugin:dialog|open":
        return fake.dialogAnswers.shift() ?? null;
      default:
        throw `unknown command ${cmd}`;
    }
  }

  return fake;
}
