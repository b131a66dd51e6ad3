import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Group, Panel } from "react-resizable-panels";
import { ScreenshotPicker } from "@/annotation/ScreenshotPicker";
import { StepImageDialog } from "@/annotation/StepImageDialog";
import { useRenderedImage } from "@/annotation/useRenderedImage";
import { useAppStore } from "@/app/appStore";
import { ResizableHandle } from "@/ui/ResizableHandle";
import { SPLIT_VIEWS, useSplitLayout } from "@/ui/splitLayout";
import { ChangeStepImageCommand, commandHistory } from "./commandHistory";
import { selectedStepOf, useEditorStore } from "./editorStore";
import { StepForm } from "./StepForm";
import { StepImageArea } from "./StepImageArea";

/** Edits the step selected in the chapter list: its image above, its texts below. */
export function StepDetailPanel() {
  const { t } = useTranslation();
  const chapterIndex = useEditorStore((state) => state.selectedChapterIndex);
  const stepIndex = useEditorStore((state) => state.selectedStepIndex);
  const step = useEditorStore(selectedStepOf);
  const sessionId = useAppStore((state) => state.sessionId);
  const renderedImage = useRenderedImage(sessionId, step?.imageId ?? "", step?.annotations, step?.cropRect);
  const layout = useSplitLayout(SPLIT_VIEWS.stepDetail);
  const [imageDialogOpen, setImageDialogOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);

  if (!step || chapterIndex === null || stepIndex === null) {
    return (
      <div className="flex h-full items-center justify-center text-sm text-muted-foreground">
        {t("stepDetail.selectStep")}
      </div>
    );
  }

  return (
    <>
      <Group
        id={SPLIT_VIEWS.stepDetail.id}
        data-testid={SPLIT_VIEWS.stepDetail.id}
        orientation="vertical"
        defaultLayout={layout.defaultLayout}
        onLayoutChanged={layout.onLayoutChanged}
        className="h-full"
      >
        <Panel id="preview" data-testid="preview" defaultSize="45%" minSize="160px">
          <StepImageArea
            step={step}
            renderedImage={renderedImage}
            onOpenImageDialog={() => setImageDialogOpen(true)}
            onOpenPicker={() => setPickerOpen(true)}
          />
        </Panel>
        <ResizableHandle orientation="vertical" />
        <Panel id="form" data-testid="form" minSize="160px">
          <div className="h-full overflow-y-auto p-6">
            <StepForm key={step.id} chapterIndex={chapterIndex} stepIndex={stepIndex} step={step} />
          </div>
        </Panel>
      </Group>
      <StepImageDialog
        chapterIndex={chapterIndex}
        stepIndex={stepIndex}
        open={imageDialogOpen}
        onOpenChange={setImageDialogOpen}
      />
      <ScreenshotPicker
        open={pickerOpen}
        onOpenChange={setPickerOpen}
        onSelect={(imageId) => commandHistory.execute(new ChangeStepImageCommand(chapterIndex, stepIndex, imageId))}
      />
    </>
  );
}
