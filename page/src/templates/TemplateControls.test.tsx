import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { defaultSettings, type TemplateSettings } from "@/model/settings";
import { TemplateControls, type TemplateTarget } from "./TemplateControls";

vi.mock("@/output/logo", () => ({ loadLogoDataUrl: async () => undefined }));
vi.setConfig({ testTimeout: 30_000 });

/** The controls over a working copy of their own; hands back the latest copy. */
function renderControls(target: TemplateTarget, start: Partial<TemplateSettings> = {}) {
  const latest = { draft: { ...defaultSettings().template, ...start } };
  function Owner() {
    const [draft, setDraft] = useState(latest.draft);
    return (
      <TemplateControls
        draft={draft}
        target={target}
        onChange={(next) => {
          latest.draft = next;
          setDraft(next);
        }}
        onPickLogo={() => {}}
        onApplyPreset={() => {}}
      />
    );
  }
  render(<Owner />);
  return latest;
}

type Act = () => void | Promise<void>;
const click = (id: string): Act => () => userEvent.click(screen.getByTestId(id));
const select = (id: string, value: string): Act => () => {
  fireEvent.change(screen.getByTestId(id), { target: { value } });
};
const swatch = (id: string, colour: string): Act => () =>
  userEvent.click(within(screen.getByTestId(id)).getByTitle(colour));
const typeNumber = (id: string, value: string): Act => () => {
  fireEvent.change(screen.getByTestId(id), { target: { value } });
  fireEvent.blur(screen.getByTestId(id));
};

describe("each control writes its own field", () => {
  it.each<[string, TemplateTarget, string, Act, (t: TemplateSettings) => unknown, unknown, string]>([
    ["cover font", "slide", "text", select("text-cover-font", "游ゴシック"), (t) => t.coverFont, "游ゴシック", "standard"],
    ["document heading 1 size", "document", "text", typeNumber("card-h1-size", "30"), (t) => t.docx.h1FontSize, 30, "custom"],
    ["document heading 1 colour", "document", "text", swatch("card-h1-color", "#9933FF"), (t) => t.docx.h1Color, "#9933FF", "custom"],
    ["slide step title italic", "slide", "text", click("card-stepTitle-italic"), (t) => t.pptx.stepTitleItalic, true, "custom"],
    ["slide body bold", "slide", "text", click("card-pptx-body-bold"), (t) => [t.pptx.bodyBold, t.docx.bodyBold], [true, false], "custom"],
    ["page-number size", "slide", "text", typeNumber("pn-size", "12"), (t) => t.pageNumber.fontSize, 12, "standard"],
    ["document top margin", "document", "layout", typeNumber("layout-marginV", "30"), (t) => t.docx.marginV, 30, "custom"],
    ["slide image area", "slide", "layout", typeNumber("layout-imageAreaWidth", "7.5"), (t) => t.pptx.imageAreaWidth, 7.5, "custom"],
    ["slide line height", "slide", "layout", typeNumber("line-height", "1.5"), (t) => [t.pptx.bodyLineHeight, t.docx.bodyLineHeight], [1.5, 1.4], "custom"],
    ["cover page", "slide", "page", click("brand-cover"), (t) => t.showCoverPage, false, "standard"],
    ["cover date", "slide", "page", click("brand-cover-date"), (t) => t.cover.showDate, false, "standard"],
    ["cover date format", "slide", "page", select("brand-cover-date-format", "ja"), (t) => t.cover.dateFormat, "ja", "standard"],
    ["header alignment", "slide", "page", click("hf-header-align-right"), (t) => t.headerAlign, "right", "standard"],
    ["footer divider", "slide", "page", click("hf-footer-divider"), (t) => t.footerDivider, true, "standard"],
    ["footer date format", "slide", "page", select("hf-footer-date-format", "dd.mm.yyyy"), (t) => [t.footerDateFormat, t.headerDateFormat], ["dd.mm.yyyy", "yyyy/mm/dd"], "standard"],
    ["page numbers", "slide", "page", click("pn-enabled"), (t) => t.pageNumber.enabled, false, "standard"],
    ["page-number position", "slide", "page", click("pn-pos-top-left"), (t) => t.pageNumber.position, "top-left", "standard"],
    ["page-number format", "slide", "page", select("pn-format", "current"), (t) => t.pageNumber.format, "current", "standard"],
    ["exclude cover, switched off", "slide", "page", click("pn-exclude-cover"), (t) => t.pageNumber.includeCoverPage, true, "standard"],
  ])("%s", async (_, target, tab, act, read, expected, preset) => {
    const latest = renderControls(target);
    await userEvent.click(screen.getByTestId(`tab-${tab}`));
    await act();
    expect(read(latest.draft)).toEqual(expected);
    expect(latest.draft.preset).toBe(preset);
  });
});

describe("controls", () => {
  it.each<[TemplateTarget, string, string, string, string]>([
    ["document", "layout", "spinbutton", "Margin (top/bottom)", "layout-marginV"],
    ["slide", "page", "textbox", "Header text", "hf-header"],
    ["slide", "page", "radiogroup", "Header position", "hf-header-align"],
    ["slide", "page", "radiogroup", "Position", "pn-position"],
  ])("on the %s %s tab, the %s %j is the control %s", async (target, tab, role, name, testId) => {
    renderControls(target);
    await userEvent.click(screen.getByTestId(`tab-${tab}`));
    expect(screen.getByRole(role, { name })).toBe(screen.getByTestId(testId));
  });

  it("a size box takes 50 in a range of 12 to 60, and limits a short entry when it loses focus", async () => {
    const latest = renderControls("document");
    const box = screen.getByTestId("card-coverTitle-size");
    await userEvent.clear(box);
    await userEvent.type(box, "50");
    expect(latest.draft.docx.coverTitleFontSize).toBe(50);
    await userEvent.clear(box);
    await userEvent.type(box, "5{Enter}");
    expect(latest.draft.docx.coverTitleFontSize).toBe(12);
    await userEvent.clear(box);
    await userEvent.tab();
    expect(latest.draft.docx.coverTitleFontSize).toBe(12);
  });

  it("the token buttons put their token at the caret, and at the end when the box was never entered", async () => {
    const latest = renderControls("slide", { headerText: "Manual" });
    await userEvent.click(screen.getByTestId("tab-page"));
    await userEvent.click(screen.getByTestId("hf-header-token-date"));
    expect(latest.draft.headerText).toBe("Manual{date}");
    const box = screen.getByTestId("hf-header") as HTMLInputElement;
    box.focus();
    box.setSelectionRange(0, 0);
    fireEvent.select(box);
    await userEvent.click(screen.getByTestId("hf-header-token-title"));
    expect(latest.draft.headerText).toBe("{title}Manual{date}");
  });

  it("without a cover the exclude-cover switch shows off and does nothing; the cover rows hide", async () => {
    const latest = renderControls("slide", { showCoverPage: false });
    await userEvent.click(screen.getByTestId("tab-page"));
    const exclude = screen.getByTestId("pn-exclude-cover");
    expect(exclude).toHaveAttribute("aria-checked", "false");
    await userEvent.click(exclude);
    expect(latest.draft.pageNumber.includeCoverPage).toBe(false);
    expect(screen.queryByTestId("brand-cover-date")).toBeNull();
    expect(screen.getByTestId("brand-pick-logo")).toBeInTheDocument();
    await userEvent.click(screen.getByTestId("brand-cover"));
    expect(screen.getByTestId("pn-exclude-cover")).toHaveAttribute("aria-checked", "true");
  });
});
