import { render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { ColorSwatchPicker } from "./ColorSwatchPicker";
import { NumberField } from "./NumberField";
import { SettingsRow, SettingsSelect, SettingsSwitch } from "./SettingsForm";

const ignore = () => {};

describe("a settings row names the control it holds", () => {
  it.each<[string, ReactNode]>([
    ["combobox", <SettingsSelect key="s" value="a" options={[{ value: "a", label: "A" }]} onChange={ignore} />],
    ["switch", <SettingsSwitch key="w" checked onChange={ignore} />],
    ["spinbutton", <NumberField key="n" value={3} onChange={ignore} />],
    ["group", <ColorSwatchPicker key="c" value="#FF0000" onChange={ignore} />],
  ])("a %s", (role, control) => {
    render(
      <>
        <SettingsRow label="Frame colour">{control}</SettingsRow>
        <SettingsRow label="Other row">
          <SettingsSwitch checked={false} onChange={ignore} />
        </SettingsRow>
      </>,
    );
    expect(screen.getByRole(role, { name: "Frame colour" })).toBeInTheDocument();
  });
});
