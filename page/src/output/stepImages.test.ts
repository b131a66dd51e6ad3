import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Chapter } from "@/model/manual";
import { encodePicturePng } from "./picturePng";
import { collectStepImages } from "./stepImages";
import { step } from "./testdata/fixtureManual";

const host = vi.hoisted(() => ({ invoke: vi.fn(), render: vi.fn() }));
vi.mock("@/bridge", () => ({ invoke: host.invoke }));
vi.mock("./stepPictureOffThread", () => ({ drawStepPicturePng: host.render }));

const rect = (color: string) => ({ id: "a", type: "rect" as const, x: 0, y: 0, width: 1, height: 1, color });
const annotated = (title: string, imageId: string, color = "#FF0000") => step(title, imageId, { annotations: [rect(color)] });
// The file's bytes: the image id's characters.
const fileOf = (id: string) => new TextEncoder().encode(id);

const chapters: Chapter[] = [
  {
    id: "c1",
    chapterTitle: "one",
    chapterGoal: "",
    steps: [annotated("A", "img_1"), annotated("B", "img_1", "#00CC00"), annotated("C", ""), step("P", "img_plain")],
  },
  {
    id: "c2",
    chapterTitle: "two",
    chapterGoal: "",
    steps: [annotated("D", "img_2"), annotated("E", "img_3"), step("F", "img_off", { annotations: [rect("#000000")] })],
  },
];

beforeEach(() => {
  host.invoke.mockReset();
  host.invoke.mockImplementation(async (command: string, { imageId }: { imageId: string }) => {
    expect(command).toBe("read_screenshot_bytes");
    if (imageId === "img_3") throw "スクリーンショットの読み込みに失敗しました";
    return fileOf(imageId);
  });
  // Black annotations fall outside the picture: nothing is drawn, as with no annotations.
  host.render.mockImplementation(async (_bytes: Uint8Array, annotations?: { color: string }[]) =>
    !annotations?.length || annotations[0].color === "#000000" ? null : drawnPng(annotations[0].color),
  );
});

// A drawing of one pixel in the first annotation's colour.
function drawnPng(color: string) {
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16));
  return encodePicturePng({ width: 1, height: 1, rgba: Uint8Array.from([r, g, b, 255]) });
}

describe("collectStepImages", () => {
  it("reads each image once as bytes, draws the first step's annotations, and names the steps whose picture failed", async () => {
    const progress: number[] = [];
    const result = await collectStepImages("session_1", chapters, { onProgress: (done) => progress.push(done) });
    expect(result.images).toEqual({
      img_1: drawnPng("#FF0000"),
      img_plain: fileOf("img_plain"),
      img_2: drawnPng("#FF0000"),
      img_off: fileOf("img_off"),
    });
    expect(result.missingSteps).toEqual(["E"]);
    expect(host.invoke).toHaveBeenCalledTimes(5);
    // Once per image, with the first step's drawing: not once per step.
    expect(host.render).toHaveBeenCalledTimes(4);
    expect(progress).toEqual([1, 2, 3, 4, 5]);
  });

  it("keeps only a few reads in flight at once", async () => {
    const many: Chapter[] = [{ id: "c", chapterTitle: "c", chapterGoal: "", steps: Array.from({ length: 40 }, (_, i) => step(`S${i}`, `img_${i}`)) }];
    let inFlight = 0;
    let most = 0;
    host.invoke.mockImplementation(async (_command: string, { imageId }: { imageId: string }) => {
      most = Math.max(most, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight--;
      return fileOf(imageId);
    });
    const result = await collectStepImages("session_1", many);
    expect(Object.keys(result.images)).toHaveLength(40);
    expect(most).toBeGreaterThan(1);
    expect(most).toBeLessThanOrEqual(8);
  });

  it("stops reading once cancelled", async () => {
    const cancel = new AbortController();
    host.invoke.mockImplementation(async (_command: string, { imageId }: { imageId: string }) => {
      cancel.abort();
      return fileOf(imageId);
    });
    await collectStepImages("session_1", chapters, { signal: cancel.signal });
    expect(host.invoke.mock.calls.length).toBeLessThan(5);
  });

  it.each([null, ""])("without a session (%j) every step prints without a picture", async (session) => {
    expect(await collectStepImages(session, chapters)).toEqual({ images: {}, missingSteps: [] });
    expect(host.invoke).not.toHaveBeenCalled();
  });
});
