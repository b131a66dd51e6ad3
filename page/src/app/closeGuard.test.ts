import { describe, expect, it, vi } from "vitest";
import type { PageName } from "@/state/appStore";
import { type CloseGuardFlags, makeCloseGuard } from "./closeGuard";

function closeRequest() {
  let prevented = false;
  return {
    preventDefault: () => {
      prevented = true;
    },
    isPreventDefault: () => prevented,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

function guard({
  currentPage = "editor" as PageName,
  isDirty = true,
  answer = () => Promise.resolve(false) as Promise<boolean>,
  closeFails = false,
  templateChanged = false,
  analysisRunning = false,
  stopAnalysis = () => Promise.resolve(),
  flags = { closeApproved: false, confirmationShowing: false } as CloseGuardFlags,
} = {}) {
  const confirm = vi.fn(answer);
  const closeWindow = vi.fn(() => (closeFails ? Promise.reject("window is gone") : Promise.resolve()));
  const destroyWindow = vi.fn(() => Promise.resolve());
  const handler = makeCloseGuard({
    flags,
    readEditorState: () => ({ currentPage, hasUnsavedWork: isDirty }),
    readTemplateChanged: () => templateChanged,
    readAnalysisRunning: () => analysisRunning,
    stopAnalysis,
    confirm,
    t: (key) => `<${key}>`,
    closeWindow,
    destroyWindow,
  });
  return { handler, confirm, closeWindow, destroyWindow, flags };
}

describe("window close guard", () => {
  it.each([
    { case: "main page, editor still dirty", currentPage: "main" as PageName, isDirty: true },
    { case: "editor page without changes", currentPage: "editor" as PageName, isDirty: false },
    { case: "main page, clean", currentPage: "main" as PageName, isDirty: false },
  ])("lets the window close at once: $case", async ({ currentPage, isDirty }) => {
    const { handler, confirm } = guard({ currentPage, isDirty });
    const event = closeRequest();
    await handler(event);
    expect(event.isPreventDefault()).toBe(false);
    expect(confirm).not.toHaveBeenCalled();
  });

  it("holds the window over unsaved editor changes and asks in the current language", async () => {
    const { handler, confirm } = guard();
    const event = closeRequest();
    await handler(event);
    expect(event.isPreventDefault()).toBe(true);
    expect(confirm).toHaveBeenCalledWith("<confirm.unsavedChanges>", {
      title: "<confirm.title>",
      kind: "warning",
      okLabel: "<confirm.closeWithoutSaving>",
      cancelLabel: "<common.cancel>",
    });
  });

  it("holds the window over a changed template in the template editor, with the template's question", async () => {
    const { handler, confirm } = guard({ currentPage: "main", isDirty: false, templateChanged: true });
    const event = closeRequest();
    await handler(event);
    expect(event.isPreventDefault()).toBe(true);
    expect(confirm).toHaveBeenCalledWith("<templateEditor.unsavedConfirm>", {
      title: "<templateEditor.title>",
      kind: "warning",
      okLabel: "<templateEditor.discard>",
      cancelLabel: "<common.cancel>",
    });
  });

  it.each([
    { case: "the user confirms", answer: () => Promise.resolve(true), closeFails: false, closes: 1, destroys: 0 },
    { case: "the shell's close fails", answer: () => Promise.resolve(true), closeFails: true, closes: 1, destroys: 1 },
    { case: "asking fails", answer: () => Promise.reject(new Error("no dialog")), closeFails: false, closes: 1, destroys: 0 },
    { case: "the user cancels", answer: () => Promise.resolve(false), closeFails: false, closes: 0, destroys: 0 },
  ])("after asking, when $case", async ({ answer, closeFails, closes, destroys }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { handler, closeWindow, destroyWindow, flags } = guard({ answer, closeFails });
    await handler(closeRequest());
    expect(closeWindow).toHaveBeenCalledTimes(closes);
    expect(destroyWindow).toHaveBeenCalledTimes(destroys);
    expect(flags).toEqual({ closeApproved: closes > 0, confirmationShowing: false });
  });

  it("lets the request raised by its own close pass", async () => {
    const { handler, confirm } = guard({ answer: () => Promise.resolve(true) });
    await handler(closeRequest());
    const second = closeRequest();
    await handler(second);
    expect(second.isPreventDefault()).toBe(false);
    expect(confirm).toHaveBeenCalledTimes(1);
  });

  it("drops a second request while the question is open and asks again after a cancel", async () => {
    const first = deferred<boolean>();
    const { handler, confirm, flags } = guard({ answer: () => first.promise });
    const asking = handler(closeRequest());

    const meanwhile = closeRequest();
    await handler(meanwhile);
    expect(meanwhile.isPreventDefault()).toBe(true);
    expect(confirm).toHaveBeenCalledTimes(1);

    first.resolve(false);
    await asking;
    expect(flags.confirmationShowing).toBe(false);
    const later = closeRequest();
    await handler(later);
    expect(later.isPreventDefault()).toBe(true);
    expect(confirm).toHaveBeenCalledTimes(2);
  });
});

describe("window close during an analysis", () => {
  it.each<[string, () => Promise<void>]>([
    ["once the run has refunded its session", () => Promise.resolve()],
    ["also when stopping the run fails", () => Promise.reject(new Error("refund failed"))],
  ])("holds the window, cancels the run and closes %s", async (_, result) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const stop = deferred<void>();
    const stopAnalysis = vi.fn(() => stop.promise.then(result));
    const { handler, confirm, closeWindow, flags } = guard({ currentPage: "main", isDirty: false, analysisRunning: true, stopAnalysis });
    const event = closeRequest();
    const handled = handler(event);
    expect(event.isPreventDefault()).toBe(true);
    expect(stopAnalysis).toHaveBeenCalledTimes(1);
    // A second request while the run stops is held and starts nothing more.
    const again = closeRequest();
    await handler(again);
    expect(again.isPreventDefault()).toBe(true);
    expect(closeWindow).not.toHaveBeenCalled();
    stop.resolve();
    await handled;
    expect(stopAnalysis).toHaveBeenCalledTimes(1);
    expect(closeWindow).toHaveBeenCalledTimes(1);
    expect(confirm).not.toHaveBeenCalled();
    expect(flags.closeApproved).toBe(true);
  });
});
