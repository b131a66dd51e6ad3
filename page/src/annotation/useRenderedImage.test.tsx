import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Annotation, CropRect } from "@/model/annotation";

const fakes = vi.hoisted(() => ({
  getScreenshotDataUrl: vi.fn(),
  renderStepImage: vi.fn(),
  drawAnnotations: vi.fn(),
  loadImage: vi.fn(),
  shrinkToCover: vi.fn(),
}));
vi.mock("@/services/screenshotCache", () => ({ getScreenshotDataUrl: fakes.getScreenshotDataUrl }));
vi.mock("./stepImageRenderer", () => ({
  renderStepImage: fakes.renderStepImage,
  drawAnnotations: fakes.drawAnnotations,
  loadImage: fakes.loadImage,
  shrinkToCover: fakes.shrinkToCover,
  THUMBNAIL_BOX: { width: 32, height: 18 },
}));

import { useRenderedImage, useRenderedThumbnail, useUncroppedAnnotatedImage } from "./useRenderedImage";

interface Props {
  sessionId?: string;
  imageId?: string;
  annotations?: Annotation[];
  crop?: CropRect;
}

function Thumb({ sessionId = "s1", imageId = "img_0001", annotations, crop }: Props) {
  return <output data-testid="out">{useRenderedImage(sessionId, imageId, annotations, crop)}</output>;
}

function Uncropped({ sessionId = "s1", imageId = "img_0001", annotations, crop }: Props) {
  return <output data-testid="out">{useUncroppedAnnotatedImage(sessionId, imageId, annotations, crop)}</output>;
}

const rect = (color: string): Annotation => ({ id: "ann_1", type: "rect", x: 10, y: 20, width: 30, height: 40, color });
const shown = () => screen.getByTestId("out").textContent;
const settle = () => act(async () => {});

beforeEach(() => {
  vi.clearAllMocks();
  fakes.getScreenshotDataUrl.mockImplementation(async (_s: string, id: string) => `shot:${id}`);
  fakes.renderStepImage.mockImplementation(
    async (shot: string, list?: Annotation[], crop?: CropRect) =>
      `${shot}|${list ? list.map((a) => ("color" in a ? a.color : a.type)).join(",") : "-"}|${crop ? crop.x : "-"}`,
  );
});

describe("useRenderedImage", () => {
  it("renders the step's screenshot with its annotations and crop", async () => {
    render(<Thumb annotations={[rect("#FF0000")]} crop={{ x: 0.25, y: 0, width: 0.5, height: 1 }} />);
    await settle();
    expect(shown()).toBe("shot:img_0001|#FF0000|0.25");
  });

  it.each([
    ["no image id", { imageId: "" }],
    ["no session", { sessionId: "" }],
  ])("gives no image and asks nothing for %s", async (_name, props) => {
    render(<Thumb {...props} />);
    await settle();
    expect(shown()).toBe("");
    expect(fakes.getScreenshotDataUrl).not.toHaveBeenCalled();
  });

  it("renders again only when the content changes, keeping the old picture meanwhile", async () => {
    const { rerender } = render(<Thumb annotations={[rect("#FF0000")]} />);
    await settle();
    rerender(<Thumb annotations={[rect("#FF0000")]} />);
    await settle();
    expect(fakes.renderStepImage).toHaveBeenCalledTimes(1);

    let finish: (value: string) => void = () => {};
    fakes.renderStepImage.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    rerender(<Thumb annotations={[rect("#00CC00")]} />);
    await settle();
    expect(shown()).toBe("shot:img_0001|#FF0000|-");
    await act(async () => finish("recoloured"));
    expect(shown()).toBe("recoloured");
  });

  it("lets only the latest run set the result", async () => {
    const finishers: Record<string, (value: string) => void> = {};
    fakes.renderStepImage.mockImplementation(
      (shot: string) => new Promise((resolve) => (finishers[shot] = resolve)),
    );
    const { rerender } = render(<Thumb imageId="img_0001" />);
    await settle();
    rerender(<Thumb imageId="img_0002" />);
    await settle();
    await act(async () => finishers["shot:img_0002"]("second"));
    await act(async () => finishers["shot:img_0001"]("first, late"));
    expect(shown()).toBe("second");
  });

  it("turns a failed read into no image and does not retry until the inputs change", async () => {
    fakes.getScreenshotDataUrl.mockRejectedValue("画像ファイルが見つかりません: img_0009.png");
    const { rerender } = render(<Thumb imageId="img_0009" />);
    await settle();
    rerender(<Thumb imageId="img_0009" />);
    await settle();
    expect(shown()).toBe("");
    expect(fakes.getScreenshotDataUrl).toHaveBeenCalledTimes(1);
  });
});

describe("useRenderedThumbnail", () => {
  it("shrinks the rendered step image to the thumbnail box", async () => {
    fakes.shrinkToCover.mockImplementation(async (image: string, box: { width: number }) => `${image}@${box.width}`);
    function Small() {
      return <output data-testid="out">{useRenderedThumbnail("s1", "img_0001", [rect("#00FF00")])}</output>;
    }
    render(<Small />);
    await settle();
    expect(shown()).toBe("shot:img_0001|#00FF00|-@32");
  });

  // The made thumbnails outlive the rows, so each case uses image ids of its own.
  function Small({ imageId, mayDraw }: { imageId: string; mayDraw?: boolean }) {
    return <output data-testid="out">{useRenderedThumbnail("s1", imageId, undefined, undefined, mayDraw)}</output>;
  }

  it("shows a thumbnail made before at once when its row comes back, without drawing it again", async () => {
    fakes.shrinkToCover.mockImplementation(async (image: string) => `small:${image}`);
    const first = render(<Small imageId="img_0100" />);
    await settle();
    first.unmount();
    fakes.renderStepImage.mockClear();

    render(<Small imageId="img_0100" mayDraw={false} />);
    expect(shown()).toBe("small:shot:img_0100|-|-");
    await settle();
    expect(fakes.renderStepImage).not.toHaveBeenCalled();
  });

  it("draws nothing while it may not, and draws once it may", async () => {
    fakes.shrinkToCover.mockImplementation(async (image: string) => `small:${image}`);
    const { rerender } = render(<Small imageId="img_0101" mayDraw={false} />);
    await settle();
    expect(shown()).toBe("");
    expect(fakes.getScreenshotDataUrl).not.toHaveBeenCalled();

    rerender(<Small imageId="img_0101" mayDraw />);
    await settle();
    expect(shown()).toBe("small:shot:img_0101|-|-");
  });
});

describe("useUncroppedAnnotatedImage", () => {
  it("hands out the screenshot itself without annotations", async () => {
    render(<Uncropped crop={{ x: 0.5, y: 0.5, width: 0.5, height: 0.5 }} />);
    await settle();
    expect(shown()).toBe("shot:img_0001");
    expect(fakes.drawAnnotations).not.toHaveBeenCalled();
  });

  it("moves the annotations by the crop onto the whole screenshot", async () => {
    fakes.loadImage.mockResolvedValue({ naturalWidth: 1920, naturalHeight: 1080 });
    fakes.drawAnnotations.mockImplementation(
      async (shot: string, list: Annotation[]) => `${shot}@${list.map((a) => `${a.x},${a.y}`).join(";")}`,
    );
    render(<Uncropped annotations={[rect("#FF0000")]} crop={{ x: 0.25, y: 0.1, width: 0.5, height: 0.5 }} />);
    await settle();
    expect(shown()).toBe("shot:img_0001@490,128");
  });
});
