import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const bridge = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock("@/bridge", () => bridge);

import { pngDataUrl } from "@/model/imageGeometry";
import {
  clearScreenshotCache,
  getScreenshotDataUrl,
  readScreenshotBytes,
  screenshotFilePath,
  setScreenshotCacheLimitForTest,
} from "./screenshotCache";

function hostWithFiles(files: Record<string, string>) {
  bridge.invoke.mockImplementation(async (cmd: string, args: { sessionId: string; imageId: string }) => {
    expect(cmd).toBe("read_screenshot_base64");
    const file = files[`${args.sessionId}/${args.imageId}`];
    if (file === undefined) throw `画像ファイルが見つかりません: ${args.imageId}.png`;
    return file;
  });
}

beforeEach(() => {
  clearScreenshotCache();
  bridge.invoke.mockReset();
});
afterEach(() => setScreenshotCacheLimitForTest(undefined));

describe("screenshot cache", () => {
  it("asks the host once per session and image, and again after a clear", async () => {
    hostWithFiles({ "s1/img_0001": "data:image/png;base64,AAA", "s2/img_0001": "data:image/png;base64,BBB" });
    expect(await getScreenshotDataUrl("s1", "img_0001")).toBe("data:image/png;base64,AAA");
    expect(await getScreenshotDataUrl("s1", "img_0001")).toBe("data:image/png;base64,AAA");
    expect(await getScreenshotDataUrl("s2", "img_0001")).toBe("data:image/png;base64,BBB");
    expect(bridge.invoke).toHaveBeenCalledTimes(2);

    clearScreenshotCache();
    await getScreenshotDataUrl("s1", "img_0001");
    expect(bridge.invoke).toHaveBeenCalledTimes(3);
  });

  it("passes a failed read on and keeps nothing, so the next call succeeds once the file exists", async () => {
    const files: Record<string, string> = {};
    hostWithFiles(files);
    await expect(getScreenshotDataUrl("s1", "img_0002")).rejects.toBe("画像ファイルが見つかりません: img_0002.png");
    files["s1/img_0002"] = "data:image/png;base64,CCC";
    expect(await getScreenshotDataUrl("s1", "img_0002")).toBe("data:image/png;base64,CCC");
  });

  it("shares one host read between callers that miss at the same time", async () => {
    hostWithFiles({ "s1/img_0003": "data:image/png;base64,DDD" });
    const both = await Promise.all([getScreenshotDataUrl("s1", "img_0003"), getScreenshotDataUrl("s1", "img_0003")]);
    expect(both).toEqual(["data:image/png;base64,DDD", "data:image/png;base64,DDD"]);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a read for a thumbnail alone is not kept", [false], 2],
    ["a kept read shares with a thumbnail's and is kept", [false, true], 1],
    ["a thumbnail joins a kept read", [true, false], 1],
  ])("%s", async (_name, keeps, readsAfter) => {
    hostWithFiles({ "s1/img_0004": "data:image/png;base64,EEE" });
    await Promise.all(keeps.map((keep) => getScreenshotDataUrl("s1", "img_0004", { keep })));
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    await getScreenshotDataUrl("s1", "img_0004");
    expect(bridge.invoke).toHaveBeenCalledTimes(readsAfter);
  });

  it("does not keep the answer of a read that was under way when the cache was cleared", async () => {
    let answer: (value: string) => void = () => {};
    bridge.invoke.mockImplementationOnce(() => new Promise<string>((resolve) => (answer = resolve)));
    const stale = getScreenshotDataUrl("project_a", "img_0001");
    clearScreenshotCache();
    answer("data:image/png;base64,OLD");
    await stale;

    hostWithFiles({ "project_a/img_0001": "data:image/png;base64,NEW" });
    expect(await getScreenshotDataUrl("project_a", "img_0001")).toBe("data:image/png;base64,NEW");
  });

  it("stays within its bound by dropping the least recently used images", async () => {
    const image = (letter: string) => `data:image/png;base64,${letter.repeat(10)}`; // 32 characters each
    hostWithFiles({ "s/a": image("a"), "s/b": image("b"), "s/c": image("c"), "s/huge": image("h").repeat(4) });
    setScreenshotCacheLimitForTest(70);

    await getScreenshotDataUrl("s", "a");
    await getScreenshotDataUrl("s", "b");
    await getScreenshotDataUrl("s", "a"); // a is now the more recent of the two
    await getScreenshotDataUrl("s", "c"); // over the bound: b goes
    bridge.invoke.mockClear();

    await getScreenshotDataUrl("s", "a");
    await getScreenshotDataUrl("s", "c");
    expect(bridge.invoke).not.toHaveBeenCalled();
    await getScreenshotDataUrl("s", "b");
    expect(bridge.invoke).toHaveBeenCalledTimes(1);

    // An image larger than the whole bound is handed out but not kept.
    bridge.invoke.mockClear();
    await getScreenshotDataUrl("s", "huge");
    await getScreenshotDataUrl("s", "huge");
    expect(bridge.invoke).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["/tmp/Quorvalent/session_1/screenshots", "/tmp/Quorvalent/session_1/screenshots/img_0001.png"],
    ["C:\\Users\\u\\AppData\\Local\\Temp\\Quorvalent\\s\\screenshots", "C:\\Users\\u\\AppData\\Local\\Temp\\Quorvalent\\s\\screenshots/img_0001.png"],
    ["/tmp/shots/", "/tmp/shots/img_0001.png"],
  ])("names the file of an image in %s", (folder, expected) => {
    expect(screenshotFilePath(folder, "img_0001")).toBe(expected);
  });
});

/** The head of a PNG declaring the size, then a little of a picture that is never looked at. */
function pngDeclaring(width: number, height: number): Uint8Array {
  const bytes = new Uint8Array(64);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  const view = new DataView(bytes.buffer);
  view.setUint32(16, width);
  view.setUint32(20, height);
  bytes.set([8, 6, 0, 0, 0], 24);
  return bytes;
}

describe("screenshots over the pixel bound", () => {
  const readers = {
    "the cached data URL": (imageId: string) => getScreenshotDataUrl("s1", imageId),
    "the bytes for a worker": (imageId: string) => readScreenshotBytes("s1", imageId),
  };
  it.each([
    ["a planted 16384×16384 picture", 16_384, 16_384, true],
    ["one row past an 8K frame", 7680, 4321, true],
    ["a 1×40000 strip, tall past the pixel count", 1, 40_000_000, true],
    ["an 8K frame", 7680, 4320, false],
    ["full HD", 1920, 1080, false],
  ])("%s: refused by every reader before anything decodes it: %s", async (_case, width, height, refused) => {
    const png = pngDeclaring(width, height);
    bridge.invoke.mockImplementation(async (cmd: string) => (cmd === "read_screenshot_base64" ? pngDataUrl(png) : png));
    for (const [name, read] of Object.entries(readers)) {
      const outcome = await read(`img_${width}x${height}`).then(
        () => "read",
        (error: unknown) => String(error),
      );
      expect(outcome, name).toEqual(refused ? expect.stringContaining(`PNG の画素数が多すぎます（${width}×${height}`) : "read");
    }
  });
});
