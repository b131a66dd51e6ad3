import { create } from "zustand";
import { storeLeftInPlace, storeSetAside } from "@/bridge";
import { errorText } from "@/services/errorText";
import { noteSetAside, noteSettingsLeftInPlace } from "@/state/setAsideNotices";
import type { AnnotationSettings, AppSettings, Preferences, TemplateSettings } from "@/model/settings";
import { defaultSettings } from "@/model/settings";
import { decodeSettings, forgetChanged, type KeptValue, withKeptValues } from "./settingsDecoder";
import { readSettings, SettingsLeftInPlaceError, SettingsSetAsideError, writeSettings } from "./settingsFile";
import { overlay } from "./settingsMigration";

type Section = "preferences" | "template" | "annotation";
type Change = { section: Section; part: object };

export interface SettingsStore {
  settings: AppSettings;
  /** Text of the last failed write, until a later write succeeds or the user dismisses it. */
  saveError: string | null;
  loadSettings(): Promise<void>;
  updatePreferences(part: Partial<Preferences>): Promise<void>;
  updateTemplate(part: Partial<TemplateSettings>): Promise<void>;
  updateAnnotation(part: Partial<AnnotationSettings>): Promise<void>;
  dismissSaveError(): void;
}

function withChange(settings: AppSettings, { section, part }: Change): AppSettings {
  return { ...settings, [section]: overlay(settings[section], part) };
}

// Changes made while the load runs are kept here and replayed on top of what
// was read, so they survive the load and never put defaults over a file that
// has not been read yet.
let runningLoad: Promise<void> | null = null;
let changesDuringLoad: Change[] = [];
let writeAfterLoad: Promise<void> = Promise.resolve();

// Writes run one after another, so the file ends up with the latest object.
let writeQueue: Promise<unknown> = Promise.resolve();

// Stored values of the wrong type: readers see defaults, the file keeps them.
let keptValues: KeptValue[] = [];

// A file that could not be read and could not be moved aside still holds the
// user's settings: this run keeps its changes in memory rather than write
// defaults over it.
let leftInPlace = false;

export const useSettingsStore = create<SettingsStore>()((set, get) => {
  function queueWrite(settings: AppSettings): Promise<void> {
    if (leftInPlace) return Promise.resolve();
    const written = withKeptValues(settings, keptValues);
    const write = writeQueue.then(() => writeSettings(written));
    writeQueue = write.catch(() => undefined);
    return write.then(
      () => {
        // The whole object is written each time, so an earlier failed change is on disk now too.
        if (get().saveError !== null) set({ saveError: null });
      },
      (error: unknown) => {
        console.error("[settings] failed to save settings:", error);
        set({ saveError: errorText(error) });
        throw error;
      },
    );
  }

  async function load(): Promise<void> {
    changesDuringLoad = [];
    try {
      const { settings: loaded, kept } = decodeSettings(await readSettings());
      leftInPlace = false;
      keptValues = changesDuringLoad.reduce((rest, { section, part }) => forgetChanged(rest, section, part), kept);
      const replayed = changesDuringLoad.reduce(withChange, loaded);
      set({ settings: replayed });
      writeAfterLoad = changesDuringLoad.length > 0 ? queueWrite(replayed) : Promise.resolve();
    } catch (error) {
      // The host keeps a damaged file aside before its first overwrite, and
      // nothing is written until the user changes a setting; a file it could
      // not move is not written at all in this run.
      console.error("[settings] settings.json could not be read; the defaults stay in use:", error);
      const setAside = error instanceof SettingsSetAsideError ? error.reply : storeSetAside(error);
      if (setAside) noteSetAside("settings", setAside);
      leftInPlace = error instanceof SettingsLeftInPlaceError || storeLeftInPlace(error);
      if (leftInPlace) noteSettingsLeftInPlace();
      writeAfterLoad = changesDuringLoad.length > 0 ? queueWrite(get().settings) : Promise.resolve();
      throw error;
    } finally {
      changesDuringLoad = [];
      runningLoad = null;
    }
  }

  function update(change: Change): Promise<void> {
    const next = withChange(get().settings, change);
    keptValues = forgetChanged(keptValues, change.section, change.part);
    set({ settings: next });
    if (runningLoad) {
      changesDuringLoad.push(change);
      return runningLoad.then(
        () => writeAfterLoad,
        () => writeAfterLoad,
      );
    }
    return queueWrite(next);
  }

  return {
    settings: defaultSettings(),
    saveError: null,
    loadSettings: () => {
      runningLoad ??= load();
      return runningLoad;
    },
    updatePreferences: (part) => update({ section: "preferences", part }),
    updateTemplate: (part) => update({ section: "template", part }),
    updateAnnotation: (part) => update({ section: "annotation", part }),
    dismissSaveError: () => set({ saveError: null }),
  };
});
