import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Button } from "./Button";
import { cn } from "./cn";

describe("cn", () => {
  it.each([
    [["h-8 px-2.5", "h-10"], "px-2.5 h-10"],
    [["max-w-[calc(100%-2rem)] sm:max-w-sm", "max-w-[420px]"], "sm:max-w-sm max-w-[420px]"],
    [["sm:max-w-sm", "sm:max-w-2xl"], "sm:max-w-2xl"],
    [["a", false, null, undefined, ["b", { c: true, d: false }]], "a b c"],
  ])("merges %j into %j", (inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });
});

describe("Button", () => {
  it("renders the primary face at 32 px by default", () => {
    render(<Button>Go</Button>);
    expect(screen.getByRole("button", { name: "Go" })).toHaveClass("bg-primary", "h-8");
  });

  it("ignores clicks and leaves the tab order when disabled", async () => {
    const onClick = vi.fn();
    render(
      <>
        <Button disabled onClick={onClick}>
          Off
        </Button>
        <Button>On</Button>
      </>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Off" }));
    await userEvent.tab();
    expect(onClick).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "On" })).toHaveFocus();
  });

  it("does not submit a form unless asked to", async () => {
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button>Plain</Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Plain" }));
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: "Send" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});
