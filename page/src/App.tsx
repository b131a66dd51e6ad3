import { lazy, Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { AuthGate } from "@/account/AuthGate";
import { useAuthStore } from "@/account/authStore";
import { SettingsSaveErrorNotice } from "@/settings/SettingsSaveErrorNotice";
import { useSettingsStore } from "@/settings/settingsStore";
import { cleanUpAfterSignOut } from "@/app/signOutCleanup";
import { useCloseGuard, useSignOutWatcher, useSilentUpdateCheck } from "@/app/startupEffects";
import { UpdateDialog } from "@/updates/UpdateDialog";
import { templateEditorChanges } from "@/templates/templateDraft";
import { resolveUiLanguage } from "@/i18n";
import { type AutosaveOffer, findAutosave } from "@/projects/autosave";
import { ProjectNotices } from "@/projects/ProjectNotices";
import { SetAsideNotices } from "@/projects/SetAsideNotices";

// The signed-in pages and the recovery offer load when first shown, so the
// sign-in screen comes up without the editor's, the output's, the template
// editor's and the restore's code.
const MainPage = lazy(() => import("@/intake/MainPage").then((m) => ({ default: m.MainPage })));
const EditorPage = lazy(() => import("@/editor/EditorPage").then((m) => ({ default: m.EditorPage })));
const RecoveryDialog = lazy(() => import("@/projects/RecoveryDialog").then((m) => ({ default: m.RecoveryDialog })));
const TemplateEditor = lazy(() => import("@/templates/TemplateEditor").then((m) => ({ default: m.TemplateEditor })));

export interface AppProps {
  /**
   * The first sign-in status query, when the entry started it before the
   * first render; without it the app asks once it has mounted.
   */
  firstAuthCheck?: Promise<void>;
}

/**
 * Decides what the window shows (spinner, sign-in screen, or the signed-in
 * pages with their overlays) and starts the page's start-up work.
 */
export function App({ firstAuthCheck }: AppProps = {}) {
  const { i18n } = useTranslation();
  const currentPage = useAppStore((state) => state.currentPage);
  const isTemplateEditorOpen = useAppStore((state) => state.isTemplateEditorOpen);
  const [authChecked, setAuthChecked] = useState(false);
  const [recoveryData, setRecoveryData] = useState<AutosaveOffer | null>(null);
  const [recoveryOpen, setRecoveryOpen] = useState(false);

  const dropRecovery = () => {
    setRecoveryData(null);
    setRecoveryOpen(false);
  };

  // The start-up effects start in this order and overlap; none waits for another.
  useEffect(() => {
    // Never rejects: a failed query counts as signed out.
    void (firstAuthCheck ?? useAuthStore.getState().refreshAuthStatus()).finally(() => setAuthChecked(true));
  }, [firstAuthCheck]);

  useSignOutWatcher(() => cleanUpAfterSignOut(dropRecovery));

  useCloseGuard();

  useEffect(() => {
    useSettingsStore
      .getState()
      .loadSettings()
      .then(() => {
        void i18n.changeLanguage(resolveUiLanguage(useSettingsStore.getState().settings.preferences.uiLanguage));
      })
      .catch((error: unknown) => console.error("[app] failed to load settings:", error));
  }, [i18n]);

  // Read once per page start: a recovery offer waits behind the sign-in screen and does not come back after a sign-out.
  useEffect(() => {
    findAutosave()
      .then((offer) => {
        if (!offer) return;
        setRecoveryData(offer);
        setRecoveryOpen(true);
      })
      .catch((error: unknown) => console.error("[app] failed to load autosave:", error));
  }, []);

  useSilentUpdateCheck();

  return (
    <>
      <AuthGate authChecked={authChecked}>
        <Suspense fallback={null}>{currentPage === "main" ? <MainPage /> : <EditorPage />}</Suspense>
        {currentPage === "editor" && <ProjectNotices />}
        <SetAsideNotices />
        {recoveryOpen && recoveryData && (
          <Suspense fallback={null}>
            <RecoveryDialog open autosaveData={recoveryData} onClose={dropRecovery} />
          </Suspense>
        )}
        <UpdateDialog templateChanged={() => useAppStore.getState().isTemplateEditorOpen && templateEditorChanges.has()} />
        {isTemplateEditorOpen && (
          <Suspense fallback={null}>
            <TemplateEditor />
          </Suspense>
        )}
      </AuthGate>
      <SettingsSaveErrorNotice />
    </>
  );
}
