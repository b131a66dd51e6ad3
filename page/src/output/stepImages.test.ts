import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Chapter } from "@/model/manual";
import { collectStepImages } from "./stepImages";
import { step } from "./testdata/fixtureManual";

const screenshots = vi.hoisted(() => ({ get: vi.fn(), render: vi.fn() }));
vi.mock("@/services/screenshotCache", () => ({ getScreenshotDataUrl: screenshots.get }));
vi.mock("@/annotation/stepImageRenderer", () => ({ renderStepImage: screenshots.render }));

const annotated = (title: string, imageId: string, color = "#FF0000") =>
  step(title, imageId, { annotations: [{ id: "a", type: "rect", x: 0, y: 0, width: 1, height: 1, color }] });
const chapters: Chapter[] = [
  { id: "c1", chapterTitle: "one", chapterGoal: "", steps: [annotated("A", "img_1"), annotated("B", "img_1", "#00CC00"), annotated("C", "")] },
  { id: "c2", chapterTitle: "two", chapterGoal: "", steps: [annotated("D", "img_2"), annotated("E", "img_3")] },
];

beforeEach(() => {
  screenshots.get.mockClear();
  screenshots.get.mockImplementation(async (_session: string, id: string) => {
    if (id === "img_3") throw "スクリーンショットの読み込みに失敗しました";
    return `shot:${id}`;
  });
  screenshots.render.mockImplementation(async (url: string, annotations: { color: string }[]) => `${url}+${annotations[0].color}`);
});

describe("collectStepImages", () => {
  it("renders each image once, with the first step's annotations, and names the steps whose picture failed", async () => {
    const progress: number[] = [];
    const result = await collectStepImages("session_1", chapters, { onProgress: (done) => progress.push(done) });
    expect(result.imageDataUrls).toEqual({ img_1: "shot:img_1+#FF0000", img_2: "shot:img_2+#FF0000" });
    expect(result.missingSteps).toEqual(["E"]);
    expect(screenshots.get).toHaveBeenCalledTimes(3);
    expect(progress).toEqual([1, 2, 3]);
  });

  it.each([null, ""])("without a session (%j) every step prints without a picture", async (session) => {
    expect(await collectStepImages(session, chapters)).toEqual({ imageDataUrls: {}, missingSteps: [] });
    expect(screenshots.get).not.toHaveBeenCalled();
  });
});
