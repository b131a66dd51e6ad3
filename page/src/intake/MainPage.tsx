import { Sparkles } from "lucide-react";
import { useState } from "react";
import { Group, Panel } from "react-resizable-panels";
import { useTranslation } from "react-i18next";
import { AnalyzingView } from "@/analysis/AnalyzingView";
import { AiConsentDialog } from "@/analysis/AiConsentDialog";
import { useAnalysisConsent } from "@/analysis/analysisConsent";
import { type AnalysisStatus, useAppStore } from "@/state/appStore";
import { MainHeader } from "@/account/MainHeader";
import { SettingsDialog, type SettingsTabId } from "@/settings/SettingsDialog";
import { useSettingsShortcut } from "@/settings/settingsShortcut";
import { AnnotationSettingsDialog } from "@/annotation/AnnotationSettingsDialog";
import { ProjectList } from "@/projects/ProjectList";
import { Button } from "@/ui/Button";
import { ResizableHandle } from "@/ui/ResizableHandle";
import { SPLIT_VIEWS, useSplitLayout } from "@/ui/splitLayout";
import { VideoDropZone } from "./VideoDropZone";
import { VideoPreview } from "./VideoPreview";

const IDLE_STATUSES: ReadonlySet<AnalysisStatus> = new Set(["READY", "ERROR", "EDITING"]);

/** Every status but these three means a run holds the window. */
export function isAnalysing(status: AnalysisStatus): boolean {
  return !IDLE_STATUSES.has(status);
}

/** Where a recording enters: the project sidebar, then the drop zone or the preview with the start button. */
export function MainPage() {
  const { t } = useTranslation();
  const videoInfo = useAppStore((s) => s.videoInfo);
  const trimError = useAppStore((s) => s.trimError);
  const analysisStatus = useAppStore((s) => s.analysisStatus);
  const analysisError = useAppStore((s) => s.analysisError);
  const analysisErrorDetail = useAppStore((s) => s.analysisErrorDetail);
  const clearVideo = useAppStore((s) => s.clearVideo);

  const [projectCount, setProjectCount] = useState(0);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsTab, setSettingsTab] = useState<SettingsTabId>("general");
  const [annotationSettingsOpen, setAnnotationSettingsOpen] = useState(false);
  const consent = useAnalysisConsent();
  const layout = useSplitLayout(SPLIT_VIEWS.mainPage);

  const openSettings = (tab: SettingsTabId = "general") => {
    setSettingsTab(tab);
    setSettingsOpen(true);
  };
  useSettingsShortcut(() => openSettings("general"));

  const analysing = isAnalysing(analysisStatus);
  const canStart = videoInfo !== null && !trimError && !analysing;
  const hasPlayableVideo = Boolean(videoInfo?.filePath);

  if (analysing) return <AnalyzingView />;

  return (
    <div data-testid="main-page" className="flex h-screen flex-col bg-background">
      <MainHeader onOpenSettings={openSettings} onAnnotationSettingsClick={() => setAnnotationSettingsOpen(true)} />
      <Group
        id={SPLIT_VIEWS.mainPage.id}
        orientation="horizontal"
        defaultLayout={layout.defaultLayout}
        onLayoutChanged={layout.onLayoutChanged}
        className="min-h-0 flex-1"
      >
        <Panel id="sidebar" defaultSize="320px" minSize="260px" maxSize="480px">
          <aside className="flex h-full flex-col gap-4 overflow-y-auto border-r px-5 py-6">
            <div className="flex items-center">
              <h2 className="text-base font-semibold text-zinc-900">{t("main.projects")}</h2>
              {projectCount > 0 && (
                <span data-testid="project-count" className="ml-auto text-[13px] text-zinc-400">
                  {t("common.items", { count: projectCount })}
                </span>
              )}
            </div>
            <ProjectList onProjectsLoaded={setProjectCount} />
          </aside>
        </Panel>
        <ResizableHandle orientation="horizontal" />
        <Panel id="content" minSize="420px">
          <section className="flex h-full flex-col items-center justify-center gap-6 overflow-y-auto p-8">
            {hasPlayableVideo ? <VideoPreview /> : <VideoDropZone />}
            {analysisStatus === "ERROR" && analysisError && (
              <div
                data-testid="analysis-error"
                className="w-full max-w-[560px] rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700"
              >
                <span className="font-medium">{t("analysis.failed")}: </span>
                {analysisError}
                {analysisErrorDetail && (
                  <p data-testid="analysis-error-detail" className="mt-1 break-all text-xs text-red-600/80">
                    {analysisErrorDetail}
                  </p>
                )}
              </div>
            )}
            {hasPlayableVideo && analysisStatus !== "EDITING" && (
              <div className="flex w-full max-w-[560px] justify-end gap-3">
                <Button variant="outline" data-testid="change-video-button" onClick={clearVideo}>
                  {t("editor.changeVideo")}
                </Button>
                <Button
                  data-testid="analyze-button"
                  disabled={!canStart}
                  onClick={consent.requestAnalysis}
                  className="bg-teal-600 text-white hover:bg-teal-700"
                >
                  <Sparkles className="size-4" aria-hidden />
                  {t("editor.startAnalysis")}
                </Button>
              </div>
            )}
          </section>
        </Panel>
      </Group>
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} initialTab={settingsTab} />
      <AnnotationSettingsDialog open={annotationSettingsOpen} onOpenChange={setAnnotationSettingsOpen} />
      <AiConsentDialog open={consent.consentOpen} onOpenChange={consent.setConsentOpen} onAgree={consent.agreeAndStart} />
    </div>
  );
}
