import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { ErrorBoundary } from "./ErrorBoundary";

function Broken({ error }: { error: unknown }): never {
  throw error;
}

beforeEach(async () => {
  await act(() => i18n.changeLanguage("en"));
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("error boundary", () => {
  it("replaces the interface with the fallback in the current language and logs the error", () => {
    const error = new Error("Cannot read properties of undefined (reading 'steps')");
    render(
      <ErrorBoundary>
        <p>page</p>
        <Broken error={error} />
      </ErrorBoundary>,
    );
    expect(screen.queryByText("page")).not.toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeInTheDocument();
    expect(screen.getByText("Cannot read properties of undefined (reading 'steps')")).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith("[ErrorBoundary] uncaught render error:", error, expect.any(String));
  });

  it.each([
    ["an error with an empty message", new Error("")],
    ["a thrown text", "boom"],
  ])("shows no message box for %s", (_case, thrown) => {
    render(
      <ErrorBoundary>
        <Broken error={thrown} />
      </ErrorBoundary>,
    );
    expect(screen.getByTestId("error-boundary-fallback").querySelector("pre")).toBeNull();
  });

  it("reloads the page from its button", async () => {
    const reload = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, reload });
    render(
      <ErrorBoundary>
        <Broken error={new Error("x")} />
      </ErrorBoundary>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Reload app" }));
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
