import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Dialog, DialogContent, DialogTitle } from "./Dialog";

describe("shared dialog", () => {
  // A backdrop filter over the whole window is drawn in software by the
  // web view and stalls the dialog's first frames; the dim alone must do.
  it("dims the window behind it without a backdrop filter", () => {
    render(
      <Dialog open>
        <DialogContent>
          <DialogTitle>Title</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    const overlay = document.querySelector("[data-slot=dialog-overlay]")!;
    expect(overlay.className).toContain("bg-black/10");
    for (const layer of [overlay, screen.getByRole("dialog")]) expect(layer.className).not.toMatch(/backdrop-/);
  });
});
