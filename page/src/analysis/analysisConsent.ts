import { useState } from "react";
import type { AnalysisRequest } from "./analysisTypes";
import { startAnalysis } from "./startAnalysis";
import { useAppStore } from "@/state/appStore";
import { useSettingsStore } from "@/settings/settingsStore";

/** The request as the app store holds it at this moment, or null without a video. */
function currentRequest(): AnalysisRequest | null {
  const { videoInfo, trimStartSec, trimEndSec } = useAppStore.getState();
  return videoInfo ? { videoInfo, trimStartSec, trimEndSec } : null;
}

function startFromStore(): void {
  const request = currentRequest();
  if (request) startAnalysis(request);
}

export interface AnalysisConsent {
  consentOpen: boolean;
  /** For the consent dialog's `onOpenChange`: declining or dismissing starts nothing. */
  setConsentOpen: (open: boolean) => void;
  /** The start button: asks first while the user has not agreed, else starts at once. */
  requestAnalysis: () => void;
  /** The consent dialog's `onAgree`: remembers the consent and starts in the same gesture. */
  agreeAndStart: () => void;
}

/**
 * The one way from the start button to an analysis: nothing of the recording
 * goes to an AI service before the user has agreed.
 */
export function useAnalysisConsent(): AnalysisConsent {
  const [consentOpen, setConsentOpen] = useState(false);

  const requestAnalysis = () => {
    if (!currentRequest()) return;
    if (!useSettingsStore.getState().settings.preferences.aiConsentAccepted) {
      setConsentOpen(true);
      return;
    }
    startFromStore();
  };

  const agreeAndStart = () => {
    setConsentOpen(false);
    // The consent is in memory at once; the run does not wait for the file, and
    // a failed write is shown by the page-wide settings notice.
    void useSettingsStore.getState().updatePreferences({ aiConsentAccepted: true }).catch(() => {});
    startFromStore();
  };

  return { consentOpen, setConsentOpen, requestAnalysis, agreeAndStart };
}
