import { memo, useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { Group, Panel } from "react-resizable-panels";
import { ScreenshotPicker } from "@/annotation/ScreenshotPicker";
import { StepImageDialog } from "@/annotation/StepImageDialog";
import { useRenderedImage } from "@/annotation/useRenderedImage";
import { useAppStore } from "@/state/appStore";
import { ResizableHandle } from "@/ui/ResizableHandle";
import { SPLIT_VIEWS, useSplitLayout } from "@/ui/splitLayout";
import { ChangeStepImageCommand, commandHistory } from "@/manual/commandHistory";
import { selectedStepOf, useEditorStore } from "@/manual/editorStore";
import { StepForm } from "./StepForm";
import { StepImageArea, type StepImageAreaProps } from "./StepImageArea";

/**
 * Edits the step selected in the chapter list: its image above, its texts
 * below. The split view follows only which step is selected; the two halves
 * follow the step itself, so typing redraws them and not the split view.
 */
export function StepDetailPanel() {
  const { t } = useTranslation();
  const chapterIndex = useEditorStore((state) => state.selectedChapterIndex);
  const stepIndex = useEditorStore((state) => state.selectedStepIndex);
  const stepId = useEditorStore((state) => selectedStepOf(state)?.id);
  const layout = useSplitLayout(SPLIT_VIEWS.stepDetail);
  const [imageDialogOpen, setImageDialogOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const openImageDialog = useCallback(() => setImageDialogOpen(true), []);
  const openPicker = useCallback(() => setPickerOpen(true), []);

  if (stepId === undefined || chapterIndex === null || stepIndex === null) {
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
          <SelectedStepImage onOpenImageDialog={openImageDialog} onOpenPicker={openPicker} />
        </Panel>
        <ResizableHandle orientation="vertical" />
        <Panel id="form" data-testid="form" minSize="160px">
          <div className="h-full overflow-y-auto p-6">
            <SelectedStepForm key={stepId} chapterIndex={chapterIndex} stepIndex={stepIndex} />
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

const SelectedStepImage = memo(function SelectedStepImage(
  props: Pick<StepImageAreaProps, "onOpenImageDialog" | "onOpenPicker">,
) {
  const step = useEditorStore(selectedStepOf);
  const sessionId = useAppStore((state) => state.sessionId);
  const renderedImage = useRenderedImage(sessionId, step?.imageId ?? "", step?.annotations, step?.cropRect);
  if (!step) return null;
  return <StepImageArea step={step} renderedImage={renderedImage} {...props} />;
});

function SelectedStepForm({ chapterIndex, stepIndex }: { chapterIndex: number; stepIndex: number }) {
  const step = useEditorStore(selectedStepOf);
  if (!step) return null;
  return <StepForm chapterIndex={chapterIndex} stepIndex={stepIndex} step={step} />;
}
