import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "@/i18n";

const bridge = vi.hoisted(() => ({ saved: [] as unknown[], failSave: null as string | null, openUrl: vi.fn() }));
vi.mock("@/bridge", () => ({
  loadStore: async () => ({
    get: async () => undefined,
    set: async (_key: string, value: unknown) => void bridge.saved.push(value),
    save: async () => {
      if (bridge.failSave) throw bridge.failSave;
    },
  }),
  openUrl: bridge.openUrl,
  privacyPolicyUrl: () => "https://privacy.example.test/changed/privacy-policy.html",
}));
const analysis = vi.hoisted(() => ({ startAnalysis: vi.fn() }));
vi.mock("./startAnalysis", () => analysis);

import { AiConsentDialog } from "./AiConsentDialog";
import { useAnalysisConsent } from "./analysisConsent";
import { initialAppState, type SelectedVideo, useAppStore } from "@/state/appStore";
import { defaultSettings } from "@/model/settings";
import { useSettingsStore } from "@/settings/settingsStore";

const video: SelectedVideo = {
  filename: "demo.mp4",
  filePath: "/videos/demo.mp4",
  durationSec: 90,
  resolution: "1920x1080",
  codec: "H.264",
  fileSize: 2048,
};

/** The start button and the dialog wired as the main page wires them. */
function StartArea() {
  const consent = useAnalysisConsent();
  return (
    <>
      <button type="button" data-testid="analyze-button" onClick={consent.requestAnalysis}>
        start
      </button>
      <AiConsentDialog open={consent.consentOpen} onOpenChange={consent.setConsentOpen} onAgree={consent.agreeAndStart} />
    </>
  );
}

function withConsent(aiConsentAccepted: boolean) {
  const settings = defaultSettings();
  useSettingsStore.setState({ settings: { ...settings, preferences: { ...settings.preferences, aiConsentAccepted } } });
}

const consentGiven = () => useSettingsStore.getState().settings.preferences.aiConsentAccepted;

beforeEach(async () => {
  await act(() => i18n.changeLanguage("ja"));
  bridge.saved = [];
  bridge.failSave = null;
  bridge.openUrl.mockReset().mockResolvedValue(undefined);
  analysis.startAnalysis.mockReset();
  useAppStore.setState(initialAppState());
  useAppStore.getState().setVideoInfo(video);
  useAppStore.getState().setTrimRange(5, 65);
  withConsent(false);
});

describe("consent before the first analysis", () => {
  it("asks first, then agreeing starts the analysis in the same click and remembers the answer", async () => {
    render(<StartArea />);
    await userEvent.click(screen.getByTestId("analyze-button"));
    expect(await screen.findByTestId("ai-consent-dialog")).toBeInTheDocument();
    expect(analysis.startAnalysis).not.toHaveBeenCalled();

    await userEvent.click(screen.getByTestId("ai-consent-agree"));
    expect(analysis.startAnalysis).toHaveBeenCalledTimes(1);
    expect(analysis.startAnalysis).toHaveBeenCalledWith({ videoInfo: video, trimStartSec: 5, trimEndSec: 65 });
    expect(consentGiven()).toBe(true);
    await waitFor(() => expect(bridge.saved.at(-1)).toMatchObject({ preferences: { aiConsentAccepted: true } }));
    await waitFor(() => expect(screen.queryByTestId("ai-consent-dialog")).not.toBeInTheDocument());

    await userEvent.click(screen.getByTestId("analyze-button"));
    expect(analysis.startAnalysis).toHaveBeenCalledTimes(2);
    expect(screen.queryByTestId("ai-consent-dialog")).not.toBeInTheDocument();
  });

  it.each([
    ["its cancel button", () => userEvent.click(screen.getByTestId("ai-consent-cancel"))],
    ["Escape", () => userEvent.keyboard("{Escape}")],
  ])("starts and stores nothing when declined with %s, and asks again next time", async (_case, decline) => {
    render(<StartArea />);
    await userEvent.click(screen.getByTestId("analyze-button"));
    await screen.findByTestId("ai-consent-dialog");
    await decline();
    await waitFor(() => expect(screen.queryByTestId("ai-consent-dialog")).not.toBeInTheDocument());
    expect(analysis.startAnalysis).not.toHaveBeenCalled();
    expect(consentGiven()).toBe(false);
    expect(bridge.saved).toEqual([]);

    await userEvent.click(screen.getByTestId("analyze-button"));
    expect(await screen.findByTestId("ai-consent-dialog")).toBeInTheDocument();
  });

  it("starts at once once the consent is stored", async () => {
    withConsent(true);
    render(<StartArea />);
    await userEvent.click(screen.getByTestId("analyze-button"));
    expect(analysis.startAnalysis).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId("ai-consent-dialog")).not.toBeInTheDocument();
  });

  it("does nothing without a video", async () => {
    useAppStore.getState().clearVideo();
    render(<StartArea />);
    await userEvent.click(screen.getByTestId("analyze-button"));
    expect(screen.queryByTestId("ai-consent-dialog")).not.toBeInTheDocument();
    expect(analysis.startAnalysis).not.toHaveBeenCalled();
  });

  it("still starts, with the consent kept in memory, when the settings cannot be written", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.failSave = "書き込めません";
    render(<StartArea />);
    await userEvent.click(screen.getByTestId("analyze-button"));
    await userEvent.click(await screen.findByTestId("ai-consent-agree"));
    expect(analysis.startAnalysis).toHaveBeenCalledTimes(1);
    expect(consentGiven()).toBe(true);
  });

  it("opens the privacy policy without closing the dialog or counting as agreement", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    bridge.openUrl.mockRejectedValueOnce("url not allowed");
    render(<StartArea />);
    await userEvent.click(screen.getByTestId("analyze-button"));
    await userEvent.click(await screen.findByRole("button", { name: "プライバシーポリシー" }));
    expect(bridge.openUrl).toHaveBeenCalledWith("https://privacy.example.test/changed/privacy-policy.html");
    await waitFor(() => expect(warn).toHaveBeenCalledWith("[consent] failed to open privacy policy:", "url not allowed"));
    expect(screen.getByTestId("ai-consent-dialog")).toBeInTheDocument();
    expect(analysis.startAnalysis).not.toHaveBeenCalled();
    expect(consentGiven()).toBe(false);
  });
});
