import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { type AnalysisStatus, useAppStore } from "@/state/appStore";
import { ANALYSIS_STEP_ROWS, AnalyzingView } from "./AnalyzingView";

const C = "completed";
const A = "active";
const P = "pending";

beforeEach(() => {
  useAppStore.setState({ analysisAbortController: null });
  useAppStore.getState().resetAnalysisState();
});

function show(status: AnalysisStatus, progress: number) {
  useAppStore.setState({ analysisStatus: status, analysisProgress: progress });
  render(<AnalyzingView />);
  return ANALYSIS_STEP_ROWS.map((row) => screen.getByTestId(`analysis-step-${row}`).dataset.state);
}

describe("AnalyzingView", () => {
  it.each<[AnalysisStatus, number, string[]]>([
    ["EXTRACTING_AUDIO", 0, [A, P, P, P, P, P]],
    ["CREATING_LIGHT_VIDEO", 5, [C, A, P, P, P, P]],
    ["TRANSCRIBING", 15, [C, C, A, P, P, P]],
    ["ANALYZING_CONTENT", 20, [C, C, C, A, P, P]],
    ["VALIDATING_STRUCTURE", 35, [C, C, C, C, P, P]],
    ["EXTRACTING_IMAGES", 40, [C, C, C, C, A, P]],
    ["AUTO_ANNOTATING", 73, [C, C, C, C, C, A]],
    ["EDITING", 95, [C, C, C, C, C, C]],
    ["COMPLETED", 100, [C, C, C, C, C, C]],
    ["READY", 0, [P, P, P, P, P, P]],
    ["ERROR", 20, [P, P, P, P, P, P]],
    ["GENERATING_OUTPUT", 0, [P, P, P, P, P, P]],
  ])("%s at %i%%", (status, progress, rows) => {
    expect(show(status, progress)).toEqual(rows);
    expect(screen.getByTestId("analysis-progress-text")).toHaveTextContent(`${progress}%`);
    expect(screen.getByTestId("analysis-progress-fill")).toHaveStyle({ width: `${progress}%` });
  });

  it("names the video and shows the error", () => {
    useAppStore.setState({
      videoInfo: { filename: "会議.mp4", filePath: "/v/会議.mp4", durationSec: 1, resolution: "", codec: "", fileSize: 1 },
      analysisError: "壊れました",
    });
    show("TRANSCRIBING", 15);
    expect(screen.getByText(/会議\.mp4/)).toBeInTheDocument();
    expect(screen.getByText("壊れました")).toBeInTheDocument();
  });

  it("asks the run to stop and stays until the run has handled it", () => {
    const controller = new AbortController();
    useAppStore.setState({ analysisAbortController: controller });
    show("ANALYZING_CONTENT", 20);
    fireEvent.click(screen.getByTestId("analysis-cancel-button"));
    expect(controller.signal.aborted).toBe(true);
    expect(screen.getByTestId("analyzing-view")).toBeInTheDocument();
    fireEvent.click(screen.getByTestId("analysis-cancel-button"));
    expect(useAppStore.getState().analysisStatus).toBe("ANALYZING_CONTENT");
  });
});
