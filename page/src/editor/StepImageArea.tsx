import { ImageIcon, Images, Pencil, Upload } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/ui/Button";
import type { Step } from "@/model/manual";

export interface StepImageAreaProps {
  step: Step;
  /** The step image cropped and annotated; "" while there is none to show. */
  renderedImage: string;
  onOpenImageDialog: () => void;
  onOpenPicker: () => void;
}

/** The step image, or a placeholder, with the picker and upload buttons of a step the user added. */
export function StepImageArea({ step, renderedImage, onOpenImageDialog, onOpenPicker }: StepImageAreaProps) {
  const { t } = useTranslation();
  // Without an image or candidates there is nothing to edit; the upload button still opens the dialog.
  const previewOpensDialog = renderedImage !== "" || step.candidateImageIds.length > 0;
  const onPreviewClick = () => {
    if (previewOpensDialog) onOpenImageDialog();
  };

  return (
    <div className="flex h-full flex-col gap-2 overflow-auto p-6">
      <div className="relative flex min-h-0 flex-1 items-center justify-center">
        {renderedImage ? (
          // The button fills the area, which has a definite size, so the
          // image's max-height has something to resolve against and the
          // image shrinks to fit rather than spilling out of the pane.
          <button type="button" className="group absolute inset-0 flex items-center justify-center" onClick={onPreviewClick}>
            <img
              data-testid="step-image-preview"
              src={renderedImage}
              alt={step.stepTitle}
              className="max-h-full min-h-0 max-w-full min-w-0 cursor-pointer rounded-lg bg-white object-contain transition group-hover:brightness-75"
            />
            <span className="pointer-events-none absolute inset-0 flex items-center justify-center opacity-0 transition-opacity group-hover:opacity-100">
              <span className="flex items-center gap-1.5 rounded-full bg-black/60 px-3 py-1.5 text-xs text-white backdrop-blur-sm">
                <Pencil className="size-3.5" />
                {t("stepDetail.clickToEdit")}
              </span>
            </span>
          </button>
        ) : (
          <button
            type="button"
            data-testid="step-image-preview"
            className="flex cursor-pointer flex-col items-center gap-2 rounded-lg bg-white p-8 text-sm text-muted-foreground"
            onClick={onPreviewClick}
          >
            <ImageIcon className="size-10" />
            {step.isManual ? t("stepDetail.uploadImage") : t("stepDetail.clickToEditImage")}
          </button>
        )}
      </div>
      {step.isManual && (
        <div className="flex justify-center gap-2">
          <Button variant="outline" size="sm" data-testid="screenshot-picker-button" onClick={onOpenPicker}>
            <Images />
            {t("stepDetail.selectFromScreenshots")}
          </Button>
          {!renderedImage && (
            <Button variant="outline" size="sm" data-testid="upload-image-button" onClick={onOpenImageDialog}>
              <Upload />
              {t("stepDetail.uploadImage")}
            </Button>
          )}
        </div>
      )}
    </div>
  );
}
