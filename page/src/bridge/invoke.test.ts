import { afterEach, describe, expect, it, vi } from "vitest";
import { HOST_MISSING } from "./host";
import { invoke } from "./invoke";

afterEach(() => {
  delete window.__qvHost;
});

function fakeHost(reply: unknown) {
  const call = vi.fn(async () => reply);
  window.__qvHost = {
    invoke: call,
    channel: () => ({ id: 1, toJSON: () => ({ $channel: 1 }), close: () => {} }),
    listen: () => () => {},
    mediaBase: "",
  };
  return call;
}

describe("invoke", () => {
  it("sends the command's name and arguments and answers with the host's reply", async () => {
    const call = fakeHost({ authenticated: true, email: "a@example.com" });
    await expect(invoke("auth_get_status")).resolves.toEqual({ authenticated: true, email: "a@example.com" });
    await invoke("delete_project", { projectId: "p1" });
    expect(call.mock.calls).toEqual([
      ["auth_get_status", {}],
      ["delete_project", { projectId: "p1" }],
    ]);
  });

  it("rejects with a plain message outside the desktop app", async () => {
    await expect(invoke("load_autosave")).rejects.toBe(HOST_MISSING);
  });
});

// Compiled, never run: the command map refuses what the host would refuse.
export function refusedAtCompileTime() {
  // @ts-expect-error a misspelled command name
  void invoke("load_projcet", { projectId: "p1" });
  // @ts-expect-error an argument under the wrong name
  void invoke("delete_project", { id: "p1" });
  // @ts-expect-error an argument of the wrong type
  void invoke("start_analysis_session", { minutes: "3" });
  // @ts-expect-error a command that needs arguments, called without
  void invoke("probe_video");
}
