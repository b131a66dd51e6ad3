import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Chapter } from "@/model/manual";
import { encodePicturePng } from "./picturePng";
import { startCollection } from "./keptDrawings";
import { collectExportPictures, collectStepImages, prepareExportPictures } from "./stepImages";
import { pictureOfPng } from "./stepPicture";
import { step } from "./testdata/fixtureManual";

const host = vi.hoisted(() => ({ invoke: vi.fn(), render: vi.fn() }));
vi.mock("@/bridge", () => ({ invoke: host.invoke }));
vi.mock("@/annotation/stepImageRenderer", () => ({
  hasDrawing: (annotations?: unknown[], crop?: unknown) => Boolean(crop) || Boolean(annotations?.length),
}));
vi.mock("./stepPictureOffThread", () => ({ drawStepPicturePng: host.render }));

const rect = (color: string) => ({ id: "a", type: "rect" as const, x: 0, y: 0, width: 1, height: 1, color });
const annotated = (title: string, imageId: string, color = "#FF0000") => step(title, imageId, { annotations: [rect(color)] });
// The file of an image id: a picture as wide as the id is long, its one row coloured by the id's last character.
const fileOf = (id: string, alpha = 255) =>
  encodePicturePng({ width: id.length, height: 1, rgba: Uint8Array.from({ length: id.length * 4 }, (_, i) => (i % 4 === 3 ? alpha : id.charCodeAt(id.length - 1))) });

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

const readFails = new Set(["img_3"]);
// The host's version of each file; none (the default) means a drawing is never kept.
let versions: Record<string, string> = {};

beforeEach(() => {
  versions = {};
  startCollection("none");
  host.invoke.mockReset();
  host.invoke.mockImplementation(async (command: string, { imageId, imageIds }: { imageId: string; imageIds: string[] }) => {
    if (command === "read_screenshot_headers") {
      return Object.fromEntries(imageIds.map((id) => [id, { width: id.length, height: 1, plainRgb: true, version: versions[id] }]));
    }
    expect(command).toBe("read_screenshot_bytes");
    if (readFails.has(imageId)) throw "スクリーンショットの読み込みに失敗しました";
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
      img_1: pictureOfPng(drawnPng("#FF0000")),
      img_plain: pictureOfPng(fileOf("img_plain")),
      img_2: pictureOfPng(drawnPng("#FF0000")),
      img_off: pictureOfPng(fileOf("img_off")),
    });
    expect(result.missingSteps).toEqual(["E"]);
    const reads = host.invoke.mock.calls.filter(([command]) => command === "read_screenshot_bytes");
    expect(reads).toHaveLength(5);
    // Once per image, with the first step's drawing: not once per step.
    expect(host.render).toHaveBeenCalledTimes(4);
    expect(progress).toEqual([1, 2, 3, 4, 5]);
  });

  it("keeps only a few reads in flight at once", async () => {
    const many: Chapter[] = [{ id: "c", chapterTitle: "c", chapterGoal: "", steps: Array.from({ length: 40 }, (_, i) => step(`S${i}`, `img_${i}`)) }];
    let inFlight = 0;
    let most = 0;
    host.invoke.mockImplementation(async (_command: string, { imageId }: { imageId: string }) => {
      if (!imageId) return {};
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
    host.invoke.mockImplementation(async (command: string, { imageId }: { imageId: string }) => {
      if (command === "read_screenshot_headers") return {};
      cancel.abort();
      return fileOf(imageId);
    });
    await collectStepImages("session_1", chapters, { signal: cancel.signal });
    expect(host.invoke.mock.calls.filter(([command]) => command === "read_screenshot_bytes").length).toBeLessThan(5);
  });

  it.each([
    ["preview", null],
    ["preview", ""],
    ["export", null],
    ["export", ""],
  ] as const)("%s without a session (%j): every step prints without a picture", async (mode, session) => {
    const collector = mode === "preview" ? collectStepImages : collectExportPictures;
    expect(await collector(session, chapters)).toEqual({ images: {}, missingSteps: [], heldTokens: [] });
    expect(host.invoke).not.toHaveBeenCalled();
  });
});

describe("collectExportPictures", () => {
  // Undrawn: img_plain (RGB, headers only), img_alpha (the PDF library must
  // decode it: read), img_bad (the host cannot use it), img_off (drawn
  // nothing: the host's file). Drawn: img_1, img_2 (held), img_3 (read fails).
  const exported: Chapter[] = [
    ...chapters,
    { id: "c3", chapterTitle: "three", chapterGoal: "", steps: [step("G", "img_alpha"), step("H", "img_bad"), step("I", "img_plain")] },
  ];

  beforeEach(() => {
    const bytes = host.invoke.getMockImplementation()!;
    let held = 0;
    host.invoke.mockImplementation(async (command: string, args: { imageId: string; imageIds: string[]; data: Uint8Array }) => {
      if (command === "read_screenshot_headers") {
        return Object.fromEntries(
          args.imageIds.map((id) => [id, id === "img_bad" ? { error: "PNG ではありません" } : { width: id.length, height: 1, plainRgb: id !== "img_alpha", version: versions[id] }]),
        );
      }
      if (command === "hold_export_picture") return `token-${++held}`;
      if (args.imageId === "img_alpha") return fileOf("img_alpha", 128);
      return bytes(command, args);
    });
  });

  it("reads only the headers of undrawn pictures, hands each drawing over once, and keeps bytes only where the PDF library needs them", async () => {
    const progress: number[] = [];
    const result = await collectExportPictures("session_1", exported, { onProgress: (done) => progress.push(done) });
    const calls = host.invoke.mock.calls.map(([command, args]) => `${command} ${args.imageId ?? args.imageIds?.join(",") ?? ""}`);
    expect(calls.filter((c) => c.startsWith("read_screenshot_headers"))).toEqual([
      "read_screenshot_headers img_1,img_plain,img_2,img_3,img_off,img_alpha,img_bad",
    ]);
    expect(calls.filter((c) => c.startsWith("read_screenshot_bytes")).sort()).toEqual(
      ["img_1", "img_2", "img_3", "img_alpha", "img_off"].map((id) => `read_screenshot_bytes ${id}`),
    );
    const held = host.invoke.mock.calls.filter(([command]) => command === "hold_export_picture").map(([, args]) => args.data);
    expect(held).toEqual([drawnPng("#FF0000"), drawnPng("#FF0000")]);
    expect(result.heldTokens.sort()).toEqual(["token-1", "token-2"]);

    const session = "session_1";
    expect(result.images).toEqual({
      img_plain: { width: 9, height: 1, plainRgb: true, source: { sessionId: session, imageId: "img_plain" } },
      img_alpha: { ...pictureOfPng(fileOf("img_alpha", 128)), source: { sessionId: session, imageId: "img_alpha" } },
      img_off: { width: 7, height: 1, plainRgb: true, bytes: undefined, source: { sessionId: session, imageId: "img_off" } },
      img_1: { width: 1, height: 1, plainRgb: true, bytes: undefined, source: { token: expect.stringMatching(/^token-/) } },
      img_2: { width: 1, height: 1, plainRgb: true, bytes: undefined, source: { token: expect.stringMatching(/^token-/) } },
    });
    expect(result.images.img_alpha.bytes).toEqual(fileOf("img_alpha", 128));
    expect(result.missingSteps).toEqual(["E", "H"]);
    expect(progress).toEqual([2, 3, 4, 5, 6, 7]);
  });

  it("the host's refusal to hold a drawing is kept for the export to report", async () => {
    const answer = host.invoke.getMockImplementation()!;
    let held = 0;
    host.invoke.mockImplementation(async (command: string, args: never) => {
      if (command === "hold_export_picture" && ++held > 1) throw "描画済みの画像を保持できません: 9 MiB > 8 MiB";
      return answer(command, args);
    });
    const result = await collectExportPictures("session_1", exported);
    expect(result.holdRefused).toBe("描画済みの画像を保持できません: 9 MiB > 8 MiB");
    expect(result.heldTokens).toHaveLength(1);
  });

  it("a refused header call leaves the undrawn pictures out, and the drawn ones still go", async () => {
    const answer = host.invoke.getMockImplementation()!;
    host.invoke.mockImplementation(async (command: string, args: never) => {
      if (command === "read_screenshot_headers") throw "不正なセッションIDです";
      return answer(command, args);
    });
    const result = await collectExportPictures("session_1", exported);
    expect(Object.keys(result.images).sort()).toEqual(["img_1", "img_2", "img_off"]);
    expect(result.missingSteps).toEqual(["P", "E", "G", "H", "I"]);
  });

  describe("drawings kept from one collection to the next", () => {
    // Drawings with something on them (a file without annotations goes through the drawing too, and comes back null).
    const draws = () => host.render.mock.calls.filter(([, annotations]) => annotations?.length).length;
    const readsOf = (id: string) => host.invoke.mock.calls.filter(([command, args]) => command === "read_screenshot_bytes" && args.imageId === id).length;
    const moved = (manual: Chapter[], imageId: string, color: string) =>
      manual.map((chapter) => ({ ...chapter, steps: chapter.steps.map((s) => (s.imageId === imageId ? { ...s, annotations: [rect(color)] } : s)) }));

    beforeEach(() => {
      versions = { img_1: "v1", img_2: "v1", img_3: "v1", img_off: "v1" };
    });

    it.each([
      ["the same files and drawings: nothing read or drawn again", (m: Chapter[]) => m, 0, 0],
      ["a file written again: only it is drawn again", (m: Chapter[]) => ((versions.img_2 = "v2"), m), 1, 1],
      ["a file the host cannot version: drawn each time", (m: Chapter[]) => (delete versions.img_1, m), 1, 1],
      ["another drawing on a file: only it is drawn again", (m: Chapter[]) => moved(m, "img_1", "#0000FF"), 1, 1],
      ["another session: everything drawn again", (m: Chapter[]) => m, 3, 3, "session_2"],
    ] as const)("%s", async (_, change, drawnAgain, readAgain, session: string = "session_1") => {
      const first = await collectExportPictures("session_1", exported);
      const [drawsBefore, readsBefore] = [draws(), host.invoke.mock.calls.filter(([c]) => c === "read_screenshot_bytes").length];
      const again = await collectExportPictures(session, change(exported));
      expect(draws() - drawsBefore).toBe(drawnAgain);
      // img_alpha's file is read for the PDF library each time; the failed img_3 is never kept.
      const reads = host.invoke.mock.calls.filter(([c]) => c === "read_screenshot_bytes").length - readsBefore;
      expect(reads - 2).toBe(readAgain);
      expect(Object.keys(again.images).sort()).toEqual(Object.keys(first.images).sort());
      // Every export hands its drawings to the host afresh: the host lets them go when the export ends.
      expect(again.heldTokens).toHaveLength(2);
      expect(again.heldTokens).not.toEqual(expect.arrayContaining(first.heldTokens));
      expect(again.missingSteps).toEqual(["E", "H"]);
    });

    it("a preview's drawings serve the export after it, and a drawing of nothing is the host's file", async () => {
      await collectStepImages("session_1", exported);
      host.render.mockClear();
      const result = await collectExportPictures("session_1", exported);
      expect(draws()).toBe(0);
      expect(readsOf("img_1") + readsOf("img_2") + readsOf("img_off")).toBe(3);
      expect(result.images.img_off).toEqual({ width: 7, height: 1, plainRgb: true, source: { sessionId: "session_1", imageId: "img_off" } });
      expect(result.images.img_1.source).toEqual({ token: expect.stringMatching(/^token-/) });
    });

    it("drawn ahead while the dialog is open, each picture is drawn once, however the export overlaps", async () => {
      const drawnOnce = async (startExport: (preparing: Promise<void>) => Promise<unknown>) => {
        startCollection("none");
        host.render.mockClear();
        const preparing = prepareExportPictures("session_1", exported, new AbortController().signal);
        const result = (await startExport(preparing)) as Awaited<ReturnType<typeof collectExportPictures>>;
        await preparing;
        expect(draws()).toBe(3);
        expect(Object.keys(result.images).sort()).toEqual(["img_1", "img_2", "img_alpha", "img_off", "img_plain"]);
      };
      // The export begins at once, while the first drawings are under way; or after they are all done.
      await drawnOnce(() => collectExportPictures("session_1", exported));
      await drawnOnce(async (preparing) => (await preparing, collectExportPictures("session_1", exported)));
    });

    it("a cancelled export stops at once, even while it waits for a drawing made ahead", async () => {
      // Drawings that end only when cancelled; the ones made ahead never are.
      host.render.mockImplementation(
        (_png: unknown, _annotations: unknown, _crop: unknown, signal?: AbortSignal) =>
          new Promise((_, reject) => signal?.addEventListener("abort", () => reject(new Error("cancelled")))),
      );
      void prepareExportPictures("session_1", exported, new AbortController().signal);
      const cancel = new AbortController();
      const exporting = collectExportPictures("session_1", exported, { signal: cancel.signal });
      await new Promise((resolve) => setTimeout(resolve, 10));
      cancel.abort();
      const result = await exporting;
      expect(Object.keys(result.images)).not.toContain("img_1");
    });

    it("drawing ahead starts nothing once stopped, nor for a file the host cannot version", async () => {
      host.render.mockClear();
      const stop = new AbortController();
      stop.abort();
      await prepareExportPictures("session_1", exported, stop.signal);
      versions = {};
      await prepareExportPictures("session_1", exported, new AbortController().signal);
      expect(draws()).toBe(0);
    });
  });
});
