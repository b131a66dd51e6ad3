import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { closeWindow, destroyWindow, onCloseRequested } from "@/bridge";
import { cancelAnalysisBeforeClose, isAnalysisRunning } from "@/analysis/analysisRun";
import { hasUnsavedWork, useEditorStore } from "@/manual/editorStore";
import { useAppStore } from "@/state/appStore";
import { useAuthStore } from "@/account/authStore";
import { templateEditorChanges } from "@/templates/templateDraft";
import { type CloseGuardFlags, makeCloseGuard } from "./closeGuard";
import { useConfirm } from "@/ui/ConfirmDialog";
import { useSettingsStore } from "@/settings/settingsStore";
import { checkForUpdatesSilently } from "@/updates/updateFlow";

export const SILENT_UPDATE_DELAY_MS = 5000;

/**
 * Runs `onSignOut` each time the signed-in state turns from true to false,
 * unless the service ended the sign-in (the work stays for the next one);
 * signing in does nothing.
 */
export function useSignOutWatcher(onSignOut: () => void): void {
  const latest = useRef(onSignOut);
  latest.current = onSignOut;

  useEffect(() => {
    let lastSeen = useAuthStore.getState().isAuthenticated;
    // A store subscription sees every change, even two that one render would merge.
    return useAuthStore.subscribe(({ isAuthenticated, signInLapsed }) => {
      const wasSignedIn = lastSeen;
      lastSeen = isAuthenticated;
      if (wasSignedIn && !isAuthenticated && !signInLapsed) latest.current();
    });
  }, []);
}

/**
 * Keeps exactly one close handler registered. It is renewed with the
 * translation function (a language switch gives a new one), so the question
 * speaks the current language.
 */
export function useCloseGuard(): void {
  const { t } = useTranslation();
  const confirm = useConfirm();
  const flags = useRef<CloseGuardFlags>({ closeApproved: false, confirmationShowing: false });

  useEffect(() => {
    const handler = makeCloseGuard({
      flags: flags.current,
      readEditorState: () => ({
        currentPage: useAppStore.getState().currentPage,
        hasUnsavedWork: hasUnsavedWork(useEditorStore.getState()),
      }),
      readTemplateChanged: () => useAppStore.getState().isTemplateEditorOpen && templateEditorChanges.has(),
      readAnalysisRunning: isAnalysisRunning,
      stopAnalysis: cancelAnalysisBeforeClose,
      confirm,
      t,
      closeWindow,
      destroyWindow,
    });
    let stop: (() => void) | null = null;
    let active = true;
    onCloseRequested(handler)
      .then((unlisten) => (active ? (stop = unlisten) : unlisten()))
      .catch((error: unknown) => console.warn("[app] could not guard the window close:", error));
    return () => {
      active = false;
      stop?.();
    };
  }, [t, confirm]);
}

/** One silent check 5 s after start, if automatic updates are on at that moment. */
export function useSilentUpdateCheck(): void {
  useEffect(() => {
    let cancelled = false;
    const timer = setTimeout(() => {
      if (cancelled) return;
      // Before the settings have loaded this reads the default, which is on.
      if (useSettingsStore.getState().settings.preferences.autoUpdateEnabled) void checkForUpdatesSilently();
    }, SILENT_UPDATE_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, []);
}
