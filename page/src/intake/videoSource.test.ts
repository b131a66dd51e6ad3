import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BLOB_PREVIEW_MAX_BYTES, loadVideoObjectUrl, videoSourceUrl } from "./videoSource";

const bridge = vi.hoisted(() => ({
  convertFileSrc: (path: string) => "asset://localhost/" + encodeURIComponent(path),
  mediaFileSrc: (path: string) => "http://127.0.0.1:4000/token/" + encodeURIComponent(path),
}));
vi.mock("@/bridge", () => bridge);

beforeEach(() => {
  // jsdom has no object URLs.
  vi.stubGlobal(
    "URL",
    class extends URL {
      static createObjectURL = vi.fn(() => "blob:page/1");
      static revokeObjectURL = vi.fn();
    },
  );
});

afterEach(() => vi.unstubAllGlobals());

describe("loadVideoObjectUrl", () => {
  async function loadedBlobType(path: string, servedType: string) {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("bytes", { headers: servedType ? { "Content-Type": servedType } : {} })));
    const made: Blob[] = [];
    vi.mocked(URL.createObjectURL).mockImplementation((blob) => {
      made.push(blob as Blob);
      return `blob:page/${made.length}`;
    });
    const url = await loadVideoObjectUrl(path);
    return { url, type: made[0]?.type };
  }

  it.each([
    ["/v/clip.MP4", "", "video/mp4"],
    ["/v/clip.Mov", "application/octet-stream", "video/quicktime"],
    ["/v/clip.avi", "", "video/x-msvideo"],
    ["/v/clip.MKV", "", "video/x-matroska"],
    ["/v/clip.webm", "", "video/mp4"],
    ["/v/clip", "", "video/mp4"],
    ["/v/clip.constructor", "", "video/mp4"],
    ["/v/clip.mp4", "video/webm", "video/webm"],
  ])("%s served as %j becomes %s", async (path, served, expected) => {
    const { url, type } = await loadedBlobType(path, served);
    expect(url).toBe("blob:page/1");
    expect(type).toBe(expected);
  });

  it("falls back to the asset URL when the asset scheme refuses or the fetch fails", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(null, { status: 403 })));
    expect(await loadVideoObjectUrl("/v/x.webm")).toBe(bridge.convertFileSrc("/v/x.webm"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Load failed"))));
    expect(await loadVideoObjectUrl("/v/x.webm")).toBe(bridge.convertFileSrc("/v/x.webm"));
    expect(warn).toHaveBeenCalledWith("[VideoPreview] asset fetch failed, fallback to direct URL:", expect.any(TypeError));
  });
});

describe("videoSourceUrl", () => {
  it("reads only small files of other types whole", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response(new Blob(["x"]))));
    expect(await videoSourceUrl("/v/x.webm", 1000)).toMatch(/^blob:/);
    expect(await videoSourceUrl("/v/x.webm", BLOB_PREVIEW_MAX_BYTES + 1)).toBe(bridge.mediaFileSrc("/v/x.webm"));
    expect(await videoSourceUrl("/v/x.mp4", 1000)).toBe(bridge.mediaFileSrc("/v/x.mp4"));
  });
});
