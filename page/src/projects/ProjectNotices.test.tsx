import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";
import { normalizeAnswer } from "@/analysis/answer/normalizeManual";
import { ProjectNotices } from "./ProjectNotices";
import { useProjectNotices } from "./projectNotices";

// The second step of the first chapter has 60 actions, the first of the
// second chapter a note of 12,004 characters: the editor is told of both.
const answer = {
  title: "T",
  chapters: [
    { steps: [{ stepTitle: "a" }, { actions: Array.from({ length: 60 }, (_, i) => `action ${i + 1}`) }] },
    { steps: [{ notes: ["n".repeat(12_004)] }] },
  ],
};

describe("the notice of an answer cut to its limits", () => {
  beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));
  afterEach(() => act(() => useProjectNotices.getState().clearAll()));

  it.each([
    ["ja", "AIの応答の一部が上限を超えていたため、切り詰めて表示しています: ステップ1-2の操作手順（60件中50件）、ステップ2-1の補足（12,004文字中10,000文字）"],
    ["en", "Parts of the AI's answer were over their limits and are shown cut: actions of step 1-2 (50 of 60 entries); notes of step 2-1 (10,000 of 12,004 characters)"],
  ])("names what was cut and in which steps, in %s", async (language, text) => {
    await act(() => i18n.changeLanguage(language));
    const { manual, cuts } = normalizeAnswer(answer);
    expect(manual.chapters[0].steps[1].actions).toHaveLength(50);
    expect(manual.chapters[1].steps[0].notes[0]).toHaveLength(10_000);
    act(() => useProjectNotices.getState().setAnswerCuts(cuts));
    render(<ProjectNotices />);
    expect(screen.getAllByRole("status")).toHaveLength(1);
    expect(screen.getByTestId("answer-cut-notice").textContent).toBe(text);
  });

  it("names a place once, past eight places only their number, and goes when dismissed", async () => {
    await act(() => i18n.changeLanguage("en"));
    const long = "x".repeat(10_001);
    const { cuts } = normalizeAnswer({
      title: long,
      chapters: [{ chapterTitle: long, steps: Array.from({ length: 9 }, () => ({ notes: [long, long] })) }],
    });
    act(() => useProjectNotices.getState().setAnswerCuts(cuts));
    render(<ProjectNotices />);
    const notice = screen.getByTestId("answer-cut-notice");
    expect(notice.textContent).toContain("title of the manual (10,000 of 10,001 characters); chapter title of chapter 1 (10,000 of 10,001 characters); notes of step 1-1");
    expect(notice.textContent).toContain("notes of step 1-6 (10,000 of 10,001 characters); 3 more");
    expect(notice.textContent?.match(/notes of step 1-1/g)).toHaveLength(1);
    await userEvent.click(screen.getByRole("button"));
    expect(screen.queryByTestId("answer-cut-notice")).toBeNull();
  });
});

describe("the notices of steps without their picture", () => {
  afterEach(() => act(() => useProjectNotices.getState().clearAll()));
  const steps = [
    { chapterNumber: 1, stepNumber: 2, stepTitle: "Open" },
    { chapterNumber: 3, stepNumber: 1, stepTitle: "Send" },
  ];

  it.each([
    ["saved", "saved-without-images-notice", "setStepsWithoutImage", "次のステップは画像なしで保存されました: 1-2「Open」, 3-1「Send」"],
    ["opened", "opened-without-images-notice", "setStepsOpenedWithoutImage", "次のステップの画像は保存ファイルの中で壊れていたため、画像なしで開きました: 1-2「Open」, 3-1「Send」。ほかの内容はそのまま開いています。"],
    ["opened with a damaged candidate", "opened-without-images-notice", "setStepsOpenedWithoutCandidates", "次のステップの候補画像は保存ファイルの中で壊れていたため、その候補を除いて開きました: 1-2「Open」, 3-1「Send」。"],
  ] as const)("names the steps a project %s without their picture, until dismissed", async (_how, testId, set, text) => {
    await act(() => i18n.changeLanguage("ja"));
    act(() => useProjectNotices.getState()[set](steps));
    render(<ProjectNotices />);
    expect(screen.getAllByRole("status")).toHaveLength(1);
    expect(screen.getByTestId(testId).textContent).toBe(text);
    await userEvent.click(screen.getByRole("button"));
    expect(screen.queryByTestId(testId)).toBeNull();
  });

  it("names damaged pictures and damaged candidates of an opened project in one notice, dismissed together", async () => {
    await act(() => i18n.changeLanguage("en"));
    act(() => {
      useProjectNotices.getState().setStepsOpenedWithoutImage([steps[0]]);
      useProjectNotices.getState().setStepsOpenedWithoutCandidates([steps[1]]);
    });
    render(<ProjectNotices />);
    expect(screen.getAllByRole("status")).toHaveLength(1);
    expect(screen.getByTestId("opened-without-images-notice").textContent).toBe(
      'The image of these steps is damaged in the saved file, so they were opened without it: 1-2 "Open". Everything else opened as saved.' +
        'Some candidate images of these steps are damaged in the saved file, so they were opened without those candidates: 3-1 "Send".',
    );
    await userEvent.click(screen.getByRole("button"));
    expect(screen.queryByTestId("opened-without-images-notice")).toBeNull();
    expect(useProjectNotices.getState()).toMatchObject({ stepsOpenedWithoutImage: [], stepsOpenedWithoutCandidates: [] });
  });
});
