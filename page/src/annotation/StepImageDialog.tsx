import { Check, Crop, ImageIcon, RotateCcw, Upload } from "lucide-react";
import { type MouseEvent as ReactMouseEvent, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { invoke, openDialog } from "@/bridge";
import {
  ChangeStepImageCommand,
  commandHistory,
  SetAnnotationsCommand,
  UpdateCropRectCommand,
} from "@/manual/commandHistory";
import { useEditorStore } from "@/manual/editorStore";
import type { Chapter } from "@/model/manual";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent, DialogTitle } from "@/ui/Dialog";
import { type Annotation, type CropRect, DEFAULT_ANNOTATION_COLOR, DEFAULT_STROKE_WIDTH, DEFAULT_TEXT_FONT_FAMILY, DEFAULT_TEXT_FONT_SIZE } from "@/model/annotation";
import { AnnotationCanvas } from "./AnnotationCanvas";
import { AnnotationToolbar } from "./AnnotationToolbar";
import { ThumbnailButton } from "./ThumbnailButton";
import { type AnnotationTool, shortcutTool, type TextSettings } from "./annotationTools";
import {
  candidateList,
  containedPicture,
  type CropDrag,
  cropRectOfDrag,
  fractionInPicture,
  isCropLargeEnough,
} from "./cropSelection";
import { useRenderedImage, useUncroppedAnnotatedImage } from "./useRenderedImage";

export interface StepImageDialogProps {
  chapterIndex: number;
  stepIndex: number;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/**
 * Height the dialog needs besides its 16:9 stage: the window margin above and
 * below (2 rem), its own padding, the header, tool and candidate rows, the
 * error line, the footer and the gaps between them, about 372 px in all, with
 * a little to spare for a tool row that shows the text settings. The stage
 * is no wider than the rest of the window's height allows, so the whole
 * dialog fits a 1280 x 800 window instead of pushing its bottom row out.
 */
const DIALOG_ROWS_HEIGHT = 384;
const STAGE_STYLE = { aspectRatio: "16/9", maxWidth: `calc((100dvh - ${DIALOG_ROWS_HEIGHT}px) * 16 / 9)` };

const NO_ANNOTATIONS: Annotation[] = [];
const NO_CANDIDATES: string[] = [];

/** Where the step with this id is now, or none once it is gone. */
function indexesOfStep(chapters: Chapter[], stepId: string): { chapterIndex: number; stepIndex: number } | null {
  for (let chapterIndex = 0; chapterIndex < chapters.length; chapterIndex++) {
    const stepIndex = chapters[chapterIndex].steps.findIndex((step) => step.id === stepId);
    if (stepIndex >= 0) return { chapterIndex, stepIndex };
  }
  return null;
}

export function CandidateThumb({
  imageId,
  sessionId,
  isSelected,
  onClick,
}: {
  imageId: string;
  sessionId: string;
  isSelected: boolean;
  onClick: () => void;
}) {
  return (
    <ThumbnailButton
      imageId={imageId}
      sessionId={sessionId}
      isSelected={isSelected}
      onClick={onClick}
      testId={`candidate-thumb-${imageId}`}
      className="h-14 w-20 shrink-0"
      idleBorder="border-zinc-200 hover:border-zinc-400"
    />
  );
}

/**
 * One step's image: annotate on the canvas, crop, switch to a candidate or,
 * for a step the user added, load a picture file. Every change is one
 * command of the editor's history; closing only closes.
 */
export function StepImageDialog({ chapterIndex, stepIndex, open, onOpenChange }: StepImageDialogProps) {
  const { t } = useTranslation();
  const step = useEditorStore((state) => state.chapters[chapterIndex]?.steps[stepIndex]);
  const sessionId = useAppStore((state) => state.sessionId);

  const [mode, setMode] = useState<"annotate" | "crop">("annotate");
  const [activeTool, setActiveTool] = useState<AnnotationTool>("select");
  const [activeColor, setActiveColor] = useState(DEFAULT_ANNOTATION_COLOR);
  const [textSettings, setTextSettings] = useState<TextSettings>({
    fontSize: DEFAULT_TEXT_FONT_SIZE,
    fontFamily: DEFAULT_TEXT_FONT_FAMILY,
    backgroundColor: "",
  });
  const [strokeWidth, setStrokeWidth] = useState(DEFAULT_STROKE_WIDTH);
  const [returnTool, setReturnTool] = useState<AnnotationTool | null>(null);
  const [selection, setSelection] = useState<Annotation[]>([]);
  const [cropDrag, setCropDrag] = useState<CropDrag | null>(null);
  const [dragging, setDragging] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [naturalSize, setNaturalSize] = useState<{ width: number; height: number } | null>(null);
  const cropLayerRef = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);

  const annotations = step?.annotations ?? NO_ANNOTATIONS;
  const imageId = step?.imageId ?? "";
  const candidates = candidateList(step?.candidateImageIds ?? NO_CANDIDATES);
  const canvasImage = useRenderedImage(sessionId, imageId, undefined, step?.cropRect);
  const plainImage = useRenderedImage(sessionId, imageId);
  const cropViewImage = useUncroppedAnnotatedImage(sessionId, imageId, annotations, step?.cropRect);
  const textSelected = selection.some((annotation) => annotation.type === "text");

  const run = (command: () => void) => {
    try {
      command();
    } catch (failure) {
      console.error("[editor] image edit failed:", failure);
    }
  };
  const setAnnotations = (list: Annotation[]) =>
    run(() => commandHistory.execute(new SetAnnotationsCommand(chapterIndex, stepIndex, list)));

  const chooseTool = (tool: AnnotationTool) => {
    setReturnTool(null);
    setActiveTool(tool);
    if (mode === "crop") {
      setMode("annotate");
      setCropDrag(null);
    }
  };
  const chooseToolRef = useRef(chooseTool);
  chooseToolRef.current = chooseTool;

  useEffect(() => {
    if (!open) return;
    const onKeyDown = (event: KeyboardEvent) => {
      const tool = shortcutTool(event);
      if (!tool) return;
      event.preventDefault();
      chooseToolRef.current(tool);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [open]);

  if (!step || !sessionId) return null;

  const close = () => {
    setMode("annotate");
    setCropDrag(null);
    setDragging(false);
    setError(null);
    onOpenChange(false);
  };

  const onCanvasToolChange = (tool: AnnotationTool) => {
    if (tool === "select" && activeTool !== "select") setReturnTool(activeTool);
    else if (tool !== "select") setReturnTool(null);
    setActiveTool(tool);
  };

  const onSelectionCleared = () => {
    if (!returnTool) return;
    setActiveTool(returnTool);
    setReturnTool(null);
  };

  const onSelectionChange = (selected: Annotation[]) => {
    setSelection(selected);
    const text = selected.find((annotation) => annotation.type === "text");
    if (text?.type !== "text") return;
    if (text.color) setActiveColor(text.color);
    setTextSettings({
      fontSize: text.fontSize ?? DEFAULT_TEXT_FONT_SIZE,
      fontFamily: text.fontFamily ?? DEFAULT_TEXT_FONT_FAMILY,
      backgroundColor: text.backgroundColor ?? "",
    });
  };

  const selectedIds = new Set(selection.map((annotation) => annotation.id));

  const onColorChange = (color: string) => {
    setActiveColor(color);
    if (selectedIds.size === 0) return;
    setAnnotations(annotations.map((annotation) => (selectedIds.has(annotation.id) ? ({ ...annotation, color } as Annotation) : annotation)));
  };

  const onTextSettingsChange = (settings: TextSettings) => {
    setTextSettings(settings);
    if (!textSelected) return;
    setAnnotations(
      annotations.map((annotation) => {
        if (annotation.type !== "text" || !selectedIds.has(annotation.id)) return annotation;
        const { backgroundColor: _old, ...rest } = annotation;
        return {
          ...rest,
          fontSize: settings.fontSize,
          fontFamily: settings.fontFamily,
          ...(settings.backgroundColor ? { backgroundColor: settings.backgroundColor } : {}),
        };
      }),
    );
  };

  const changeImageFromFile = async () => {
    setError(null);
    // The conversion takes a while and the steps may move meanwhile: the new
    // image goes to this step wherever it is then, and nowhere once it is gone.
    const stepId = step.id;
    try {
      const chosen = await openDialog({
        multiple: false,
        filters: [{ name: t("imagePreview.filterName"), extensions: ["png", "jpg", "jpeg", "webp"] }],
      });
      if (typeof chosen !== "string") return;
      const newImageId = await invoke("copy_image_to_session", { sourcePath: chosen, sessionId });
      const at = indexesOfStep(useEditorStore.getState().chapters, stepId);
      if (!at) return;
      commandHistory.execute(new ChangeStepImageCommand(at.chapterIndex, at.stepIndex, newImageId));
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : t("imagePreview.uploadFailed"));
    }
  };

  const pictureFraction = (event: ReactMouseEvent) => {
    const layer = cropLayerRef.current;
    if (!layer || !naturalSize) return null;
    const bounds = layer.getBoundingClientRect();
    const picture = containedPicture(bounds.width, bounds.height, naturalSize.width, naturalSize.height);
    return fractionInPicture(picture, event.clientX - bounds.left, event.clientY - bounds.top);
  };

  const onCropMouseDown = (event: ReactMouseEvent) => {
    if (mode !== "crop") return;
    event.preventDefault();
    const point = pictureFraction(event);
    if (!point) return;
    setCropDrag({ startX: point.x, startY: point.y, endX: point.x, endY: point.y });
    setDragging(true);
  };
  const onCropMouseMove = (event: ReactMouseEvent) => {
    if (!dragging || !cropDrag) return;
    const point = pictureFraction(event);
    if (point) setCropDrag({ ...cropDrag, endX: point.x, endY: point.y });
  };

  // The annotations move with the crop, which needs the screenshot's pixel
  // size; the crop layer has it once its picture has loaded, before any drag.
  const changeCrop = (crop: CropRect | undefined) => {
    if (!naturalSize) return false;
    run(() => commandHistory.execute(new UpdateCropRectCommand(chapterIndex, stepIndex, crop, naturalSize)));
    return true;
  };

  const applyCrop = () => {
    if (!cropDrag) return;
    const crop = cropRectOfDrag(cropDrag);
    if (!isCropLargeEnough(crop) || !changeCrop(crop)) return;
    setCropDrag(null);
    setMode("annotate");
  };

  const overlayCrop = cropDrag ? cropRectOfDrag(cropDrag) : step.cropRect;
  const layerBounds = cropLayerRef.current?.getBoundingClientRect();
  const picture =
    layerBounds && naturalSize
      ? containedPicture(layerBounds.width, layerBounds.height, naturalSize.width, naturalSize.height)
      : null;
  const hasImage = plainImage !== "";

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent
        align="center"
        data-testid="step-image-dialog"
        // Not the replace-image button, which a manual step's dialog shows first: Enter on opening only closes.
        initialFocus={closeButton}
        className="flex w-full max-w-[calc(100%-2rem)] flex-col gap-3 sm:max-w-4xl"
      >
        <div className="flex items-center gap-2 pr-8">
          <DialogTitle className="flex-1">{t("imagePreview.title")}</DialogTitle>
          {step.isManual && (
            <Button variant="outline" size="sm" onClick={() => void changeImageFromFile()}>
              <Upload />
              {t("imagePreview.changeImage")}
            </Button>
          )}
        </div>

        {hasImage ? (
          <>
            <div className="flex items-start gap-2">
              <div className="min-w-0 flex-1">
                <AnnotationToolbar
                  activeTool={mode === "crop" ? "select" : activeTool}
                  onToolChange={chooseTool}
                  activeColor={activeColor}
                  onColorChange={onColorChange}
                  textSettings={textSettings}
                  onTextSettingsChange={onTextSettingsChange}
                  strokeWidth={strokeWidth}
                  onStrokeWidthChange={setStrokeWidth}
                  showTextSettings={textSelected}
                />
              </div>
              <div className="h-8 w-px bg-zinc-200" />
              <Button
                data-testid="tool-crop"
                size="icon"
                variant={mode === "crop" ? "default" : "outline"}
                title={t("imagePreview.trimming")}
                aria-label={t("imagePreview.trimming")}
                onClick={() => {
                  setMode(mode === "crop" ? "annotate" : "crop");
                  setCropDrag(null);
                }}
              >
                <Crop className="size-4" />
              </Button>
              <div className="w-[72px]">
                {mode === "crop" && cropDrag && (
                  <Button data-testid="crop-execute" size="sm" className="w-full" onClick={applyCrop}>
                    <Check />
                    {t("common.apply")}
                  </Button>
                )}
                {mode === "crop" && !cropDrag && step.cropRect && (
                  <Button
                    data-testid="crop-reset"
                    size="sm"
                    variant="outline"
                    className="w-full"
                    onClick={() => changeCrop(undefined)}
                  >
                    {t("common.release")}
                  </Button>
                )}
              </div>
              <div className="h-8 w-px bg-zinc-200" />
              <Button
                data-testid="clear-annotations"
                size="sm"
                variant="outline"
                title={t("imagePreview.clearAnnotations")}
                className={cn(annotations.length === 0 && "invisible")}
                onClick={() => setAnnotations([])}
              >
                <RotateCcw />
                {t("imagePreview.clearAnnotations")}
              </Button>
            </div>

            <div className="relative mx-auto w-full" style={STAGE_STYLE}>
              <div
                className={cn("absolute inset-0", mode === "annotate" ? "z-10" : "invisible z-0")}
                aria-hidden={mode !== "annotate"}
              >
                <AnnotationCanvas
                  imageSrc={canvasImage}
                  annotations={annotations}
                  activeTool={activeTool}
                  activeColor={activeColor}
                  textSettings={textSettings}
                  strokeWidth={strokeWidth}
                  onAnnotationsChange={setAnnotations}
                  onToolChange={onCanvasToolChange}
                  onSelectionCleared={onSelectionCleared}
                  onSelectionChange={onSelectionChange}
                />
              </div>
              <div
                ref={cropLayerRef}
                data-testid="image-preview-area"
                className={cn(
                  "absolute inset-0 flex cursor-crosshair items-center justify-center overflow-hidden rounded-lg bg-zinc-200 select-none",
                  mode === "crop" ? "z-10" : "invisible z-0",
                )}
                onMouseDown={onCropMouseDown}
                onMouseMove={onCropMouseMove}
                onMouseUp={() => setDragging(false)}
                onMouseLeave={() => setDragging(false)}
              >
                <img
                  src={cropViewImage || plainImage}
                  alt=""
                  draggable={false}
                  className="pointer-events-none max-h-full max-w-full object-contain"
                  onLoad={(event) =>
                    setNaturalSize({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })
                  }
                />
                {mode === "crop" && overlayCrop && picture && (
                  <div
                    data-testid="crop-overlay"
                    className="pointer-events-none absolute border-2 border-dashed border-teal-500 bg-teal-500/20"
                    style={{
                      left: picture.left + overlayCrop.x * picture.width,
                      top: picture.top + overlayCrop.y * picture.height,
                      width: overlayCrop.width * picture.width,
                      height: overlayCrop.height * picture.height,
                    }}
                  />
                )}
                {mode === "crop" && !overlayCrop && (
                  <div className="pointer-events-none absolute rounded bg-black/50 px-3 py-1.5 text-sm text-white">
                    {t("imagePreview.cropHint")}
                  </div>
                )}
              </div>
            </div>
          </>
        ) : (
          <div className="mx-auto flex w-full flex-col items-center justify-center gap-2 rounded-lg bg-zinc-100 text-sm text-zinc-400" style={STAGE_STYLE}>
            <ImageIcon className="size-10" />
            {t("imagePreview.noImage")}
          </div>
        )}

        {candidates.length > 0 && (
          <div className="flex flex-col gap-1">
            <p className="text-xs text-zinc-500">{t("imagePreview.candidateHint")}</p>
            <div data-testid="candidate-thumbnails" className="flex gap-2 overflow-x-auto pb-1">
              {candidates.map((candidate) => (
                <CandidateThumb
                  key={candidate}
                  imageId={candidate}
                  sessionId={sessionId}
                  isSelected={candidate === imageId}
                  onClick={() => {
                    if (candidate === imageId) return;
                    run(() => commandHistory.execute(new ChangeStepImageCommand(chapterIndex, stepIndex, candidate)));
                  }}
                />
              ))}
            </div>
          </div>
        )}

        <div className="min-h-8">
          {error && (
            <div data-testid="image-error" className="rounded-md bg-red-50 px-3 py-1.5 text-sm text-red-700">
              {error}
            </div>
          )}
        </div>

        <div className="flex justify-end">
          <Button ref={closeButton} data-testid="close-dialog" variant="outline" onClick={close}>
            {t("common.close")}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
