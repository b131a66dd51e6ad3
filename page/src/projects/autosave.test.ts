import { describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("@/bridge", () => bridge);

import { readAutosave } from "./autosave";

describe("reading the autosave", () => {
  it.each([
    ["no file", null, null],
    ["an empty file", "", null],
    ["text that is not JSON", '{"project_data":', null],
    ["a bare number", "42", null],
    ["a JSON null", "null", null],
    ["a document", '{"project_data":{},"app_state":{}}', { project_data: {}, app_state: {} }],
  ])("gives %s as %j", async (_case, text, expected) => {
    bridge.invoke.mockResolvedValue(text);
    await expect(readAutosave()).resolves.toEqual(expected);
    expect(bridge.invoke).toHaveBeenCalledWith("load_autosave");
  });

  it("passes a failing command on", async () => {
    bridge.invoke.mockRejectedValue("オートセーブの読み込みに失敗しました: denied");
    await expect(readAutosave()).rejects.toBe("オートセーブの読み込みに失敗しました: denied");
  });
});
