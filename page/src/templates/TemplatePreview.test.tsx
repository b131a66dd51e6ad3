import { render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { defaultSettings, type TemplateSettings } from "@/model/settings";
import { documentScale, formatPreviewDate, previewPages, slideScale } from "./previewModel";
import { DocumentPreview, SlidePreview } from "./TemplatePreview";

vi.mock("@/output/logo", () => ({ loadLogoDataUrl: async () => undefined }));

const template = (part: Partial<TemplateSettings> = {}, pageNumber: Partial<TemplateSettings["pageNumber"]> = {}) => {
  const t = { ...defaultSettings().template, ...part };
  return { ...t, pageNumber: { ...t.pageNumber, ...pageNumber } };
};
const numbers = (t: TemplateSettings, target: "document" | "slide") => previewPages(t, target).map((p) => p.number ?? "-");

describe("preview pages and their numbers", () => {
  it.each([
    ["document, cover not counted", template(), "document", ["-", "1 / 1"]],
    ["document, cover counted", template({}, { includeCoverPage: true }), "document", ["1 / 2", "2 / 2"]],
    ["document without a cover", template({ showCoverPage: false }), "document", ["1 / 1"]],
    ["document, number only", template({}, { includeCoverPage: true, format: "current" }), "document", ["1", "2"]],
    ["slides, cover not counted", template(), "slide", ["-", "1 / 2", "2 / 2"]],
    ["slides, cover counted", template({}, { includeCoverPage: true }), "slide", ["1 / 3", "2 / 3", "3 / 3"]],
    ["slides without a cover", template({ showCoverPage: false }), "slide", ["1 / 2", "2 / 2"]],
    ["numbers off", template({}, { enabled: false }), "slide", ["-", "-", "-"]],
  ] as const)("%s", (_, t, target, expected) => {
    expect(numbers(t, target)).toEqual(expected);
  });

  it("scales: an A4 sheet 460 px wide, a slide 720 px wide; auto dates in the interface language", () => {
    expect(documentScale(460) * ((210 * 96) / 25.4)).toBeCloseTo(460);
    expect(slideScale(720)).toBe(0.75);
    const june = new Date(2026, 5, 4);
    expect(formatPreviewDate("auto", "en", june)).toBe("June 4, 2026");
    expect(formatPreviewDate("auto", "ja", june)).toBe("2026年6月4日");
    expect(formatPreviewDate("dd.mm.yyyy", "en", june)).toBe("04.06.2026");
  });
});

describe("previews follow the template", () => {
  it("document pages take the heading colour and size, the margins and the header text", () => {
    const t = template({ headerText: "{title} | {date}", headerDateFormat: "yyyy-mm-dd", headerDivider: true });
    t.docx = { ...t.docx, h1Color: "#9933FF", h1FontSize: 36, marginH: 25 };
    render(<DocumentPreview draft={t} widthPx={460} />);
    const content = screen.getByTestId("preview-document-content");
    const scale = 460 / ((210 * 96) / 25.4);
    expect(content.style.padding).toBe(`${20 * (96 / 25.4) * scale}px ${25 * (96 / 25.4) * scale}px`);
    const chapter = within(content).getByText("Chapter 1: Introduction");
    expect(chapter.style.color).toBe("rgb(153, 51, 255)");
    expect(parseFloat(chapter.style.fontSize)).toBeCloseTo(36 * (96 / 72) * scale);
    expect(within(content).getByTestId("preview-header").textContent).toMatch(/^Sample Manual \| \d{4}-\d{2}-\d{2}/);
    expect(within(screen.getByTestId("preview-document-cover")).queryByTestId("preview-page-number")).toBeNull();
  });

  it("slides: the grey chapter slide, the image cut to 60 % of its row, and a top number under the header on the cover too", () => {
    const t = template({ headerText: "Header" }, { position: "top-right", includeCoverPage: true });
    t.pptx = { ...t.pptx, imageAreaWidth: 9, chapterTitleSize: 40 };
    render(<SlidePreview draft={t} widthPx={720} />);
    expect(screen.getByTestId("preview-slide-chapter").style.background).toBe("rgb(244, 244, 245)");
    const cover = screen.getByTestId("preview-slide-cover");
    expect(within(within(cover).getByTestId("preview-header")).getByTestId("preview-page-number").textContent).toBe("1 / 3");
    const placeholder = within(screen.getByTestId("preview-slide-step")).getByTestId("preview-image-placeholder");
    expect([placeholder.style.width, placeholder.style.maxWidth]).toEqual([`${9 * 96 * 0.75}px`, "60%"]);
    expect(within(screen.getByTestId("preview-slide-chapter")).getByText("Chapter 1: Introduction").style.fontSize).toBe("40px");
  });
});
