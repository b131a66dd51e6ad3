import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { AnnotationToolbar, type AnnotationToolbarProps } from "./AnnotationToolbar";
import { type AnnotationTool, shortcutTool } from "./annotationTools";

beforeAll(() => act(() => i18n.changeLanguage("en")));

function renderToolbar(props: Partial<AnnotationToolbarProps> = {}) {
  const handlers = {
    onToolChange: vi.fn(),
    onColorChange: vi.fn(),
    onTextSettingsChange: vi.fn(),
    onStrokeWidthChange: vi.fn(),
  };
  render(
    <AnnotationToolbar
      activeTool="select"
      activeColor="#FF0000"
      textSettings={{ fontSize: 32, fontFamily: "sans-serif", backgroundColor: "" }}
      strokeWidth={3}
      {...handlers}
      {...props}
    />,
  );
  return handlers;
}

const groupsShown = () => ({
  stroke: screen.queryByTestId("stroke-width-select") !== null,
  colour: screen.queryByTestId("color-#FF0000") !== null,
  text: screen.queryByTestId("text-font-size") !== null,
});

// Dialogs with many controls render slowly on a busy machine; the checks wait for content, not time.
describe("annotation tool bar", { timeout: 30000 }, () => {
  it.each<[AnnotationTool, boolean, { stroke: boolean; colour: boolean; text: boolean }]>([
    ["select", false, { stroke: false, colour: false, text: false }],
    ["blur", false, { stroke: false, colour: false, text: false }],
    ["callout", false, { stroke: false, colour: true, text: false }],
    ["highlight", false, { stroke: false, colour: true, text: false }],
    ["rect", false, { stroke: true, colour: true, text: false }],
    ["arrow", false, { stroke: true, colour: true, text: false }],
    ["text", false, { stroke: false, colour: true, text: true }],
    ["select", true, { stroke: false, colour: true, text: true }],
  ])("with %s (a text selected: %s) shows the fitting groups", (activeTool, showTextSettings, expected) => {
    renderToolbar({ activeTool, showTextSettings });
    expect(groupsShown()).toEqual(expected);
  });

  it("reports a click on the tool already active and names the shortcut in the tooltip", async () => {
    const { onToolChange } = renderToolbar({ activeTool: "rect" });
    const button = screen.getByTestId("annotation-tool-rect");
    expect(button).toHaveAttribute("title", "Rectangle (R)");
    await userEvent.click(button);
    expect(onToolChange).toHaveBeenCalledWith("rect");
  });

  it("shows a lower-case custom colour as custom, lighting no palette swatch", () => {
    renderToolbar({ activeTool: "rect", activeColor: "#ff0000" });
    expect(screen.getByTestId("color-#FF0000")).toHaveAttribute("aria-pressed", "false");
    expect(screen.getByTestId("color-custom")).toHaveStyle({ backgroundColor: "#ff0000" });
  });

  it("shows the first entry for sizes and fonts outside its lists and passes them back unchanged", async () => {
    const { onTextSettingsChange } = renderToolbar({
      activeTool: "text",
      textSettings: { fontSize: 27, fontFamily: "游ゴシック", backgroundColor: "#FFFFFF" },
    });
    expect(screen.getByTestId("text-font-size")).toHaveValue("16");
    expect(screen.getByTestId("text-font-family")).toHaveValue("sans-serif");
    await userEvent.click(screen.getByTestId("bg-color-none"));
    expect(onTextSettingsChange).toHaveBeenCalledWith({ fontSize: 27, fontFamily: "游ゴシック", backgroundColor: "" });
  });

  it("reports each change of stroke width and text settings", async () => {
    const { onStrokeWidthChange } = renderToolbar({ activeTool: "rect" });
    await userEvent.selectOptions(screen.getByTestId("stroke-width-select"), "8px");
    expect(onStrokeWidthChange).toHaveBeenCalledWith(8);
    cleanup();
    const { onTextSettingsChange } = renderToolbar({ activeTool: "text" });
    await userEvent.selectOptions(screen.getByTestId("text-font-family"), "Meiryo");
    expect(onTextSettingsChange).toHaveBeenLastCalledWith({ fontSize: 32, fontFamily: "メイリオ", backgroundColor: "" });
  });

  it("marks the empty background with the accent border and no check mark", () => {
    renderToolbar({ activeTool: "text" });
    const none = screen.getByTestId("bg-color-none");
    expect(none).toHaveAttribute("aria-pressed", "true");
    expect(none).toHaveAttribute("title", "None");
    expect(none.querySelector(".lucide-check")).toBeNull();
  });

  it("opens the custom picker, keeps it open while picking, and closes it on a press outside", async () => {
    renderToolbar({ activeTool: "callout" });
    await userEvent.click(screen.getByTestId("color-custom"));
    expect(screen.getByTestId("color-custom-popover")).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByTestId("color-custom-popover")).toBeNull();
  });
});

describe("tool shortcuts", () => {
  const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) => {
    const event = new KeyboardEvent("keydown", { key, bubbles: true, ...init });
    Object.defineProperty(event, "target", { value: target });
    return shortcutTool(event);
  };

  it.each([
    ["r", {}, "rect"],
    ["R", { shiftKey: true }, "rect"],
    ["v", {}, "select"],
    ["b", {}, "blur"],
    ["x", {}, undefined],
    ["r", { ctrlKey: true }, undefined],
    ["a", { metaKey: true }, undefined],
    ["t", { altKey: true }, undefined],
  ])("%s with %o picks %s", (key, init, expected) => {
    expect(press(key, init)).toBe(expected);
  });

  it.each([["input"], ["textarea"], ["select"]])("ignores keys typed into a %s", (tag) => {
    expect(press("r", {}, document.createElement(tag))).toBeUndefined();
  });
});
