import { afterEach, describe, expect, it } from "vitest";
import { loadStore, storeLeftInPlace, storeSetAside } from "./store";

afterEach(() => {
  delete window.__qvHost;
});

/** A host whose store facility answers every load with `loaded`, or rejects with `refused`. */
function fakeHost(loaded: unknown, refused?: string) {
  window.__qvHost = {
    invoke: async () => {
      if (refused !== undefined) throw refused;
      return loaded;
    },
    channel: () => ({ id: 1, toJSON: () => ({ $channel: 1 }), close: () => {} }),
    listen: () => () => {},
    mediaBase: "",
  };
}

async function loadFailure(): Promise<unknown> {
  return loadStore("settings.json").then(
    () => expect.unreachable("the load went through"),
    (failure: unknown) => failure,
  );
}

const KEPT = {
  set_aside: { file: "settings.json", kept_as: "settings.json.bak.3", reason: "the text is larger than 96 MiB" },
  error: "failed to parse store settings.json: the text is larger than 96 MiB (kept as settings.json.bak.3)",
};
const LEFT = {
  left_in_place: { file: "settings.json", reason: "it is not a JSON object" },
  error: "failed to parse store settings.json (could not keep a copy: Read-only file system (os error 30))",
};

describe("a store file the host could not load", () => {
  it.each([
    ["kept aside", KEPT, { set_aside: KEPT.set_aside }, false],
    ["left in place", LEFT, null, true],
  ])("%s: rejects with the host's text and says what became of the file", async (_case, answer, setAside, leftInPlace) => {
    fakeHost(answer);
    const failure = await loadFailure();
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(answer.error);
    expect(storeSetAside(failure)).toEqual(setAside);
    expect(storeLeftInPlace(failure)).toBe(leftInPlace);
  });

  // The kind is the host's word, never read from a text that looks like it.
  it.each([
    ["a refused load", "failed to parse store settings.json (kept as settings.json.bak)"],
    ["another failure", "invalid store path: ../x"],
  ])("%s is neither kept aside nor left in place", async (_case, refused) => {
    fakeHost(null, refused);
    const failure = await loadFailure();
    expect(failure).toBe(refused);
    expect(storeSetAside(failure)).toBeNull();
    expect(storeLeftInPlace(failure)).toBe(false);
  });

  it("a store that loads is opened by its id", async () => {
    fakeHost(7);
    await expect(loadStore("settings.json")).resolves.toMatchObject({ get: expect.any(Function) });
  });
});
