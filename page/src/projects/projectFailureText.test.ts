import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { readAutosaveContent } from "./autosaveContent";
import { projectFailureText } from "./projectFailureText";
import { ProjectFileError, readManual } from "./savedReaders";

function failureOf(read: () => unknown): unknown {
  try {
    read();
  } catch (failure) {
    return failure;
  }
  throw new Error("the read did not fail");
}

describe("the text of a failed project flow", () => {
  afterEach(() => i18n.changeLanguage("ja"));

  it.each([
    ["en", "The project data holds no chapters, so it cannot be opened."],
    ["ja", "プロジェクトデータにチャプターがありません"],
  ])("words a document without chapters in the interface language (%s), opened or restored", async (language, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await i18n.changeLanguage(language);
    // Opening a project reads on the window's thread; a restore hands the refusal over from a worker.
    expect(projectFailureText(failureOf(() => readManual({ meta: {} })))).toBe(text);
    expect(projectFailureText(failureOf(() => readAutosaveContent('{"project_data":[1,2],"app_state":"x"}')))).toBe(text);
  });

  it.each([
    ["the host's text", "プロジェクトファイルが見つかりません"],
    ["a refusal the catalogue does not word", new ProjectFileError("プロジェクトデータの読み込みに失敗しました: the autosave is no longer there")],
  ])("shows %s as it came", async (_, failure) => {
    await i18n.changeLanguage("en");
    expect(projectFailureText(failure)).toBe(failure instanceof Error ? failure.message : failure);
  });
});
