import { Check, ImageIcon, Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { invoke } from "@/bridge";
import { Button } from "@/ui/Button";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/ui/Dialog";
import { ThumbnailButton } from "./ThumbnailButton";
import { useRenderedImage } from "./useRenderedImage";

export interface ScreenshotPickerProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSelect: (imageId: string) => void;
}

export function ScreenshotThumb({
  imageId,
  sessionId,
  isSelected,
  onClick,
}: {
  imageId: string;
  sessionId: string | null;
  isSelected: boolean;
  onClick: () => void;
}) {
  return (
    <ThumbnailButton
      imageId={imageId}
      sessionId={sessionId}
      isSelected={isSelected}
      onClick={onClick}
      testId={`screenshot-thumb-${imageId}`}
      className="h-[72px] w-full"
      idleBorder="border-transparent hover:border-teal-200"
    >
      {isSelected && (
        <span className="absolute top-1 right-1 flex size-5 items-center justify-center rounded-full bg-teal-500">
          <Check className="size-3 text-white" />
        </span>
      )}
    </ThumbnailButton>
  );
}

export function ScreenshotPreview({
  imageId,
  sessionId,
  emptyLabel,
}: {
  imageId: string | null;
  sessionId: string | null;
  emptyLabel: string;
}) {
  const src = useRenderedImage(sessionId, imageId);
  if (!imageId) {
    return (
      <div className="flex h-48 flex-col items-center justify-center gap-2 rounded-lg bg-zinc-50 text-sm text-zinc-400">
        <ImageIcon className="size-10" />
        {emptyLabel}
      </div>
    );
  }
  if (!src) {
    return (
      <div className="flex h-48 items-center justify-center rounded-lg bg-zinc-50">
        <Loader2 className="size-6 animate-spin text-zinc-400" />
      </div>
    );
  }
  return (
    <div className="flex justify-center rounded-lg bg-zinc-50">
      <img src={src} alt={imageId} className="max-h-[40vh] object-contain" />
    </div>
  );
}

/** Every screenshot of the session in a grid; hands the chosen id back and changes nothing itself. */
export function ScreenshotPicker({ open, onOpenChange, onSelect }: ScreenshotPickerProps) {
  const { t } = useTranslation();
  const sessionId = useAppStore((state) => state.sessionId);
  const [imageIds, setImageIds] = useState<string[]>([]);
  const [loading, setLoading] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  useEffect(() => {
    if (!open || !sessionId) return;
    let current = true;
    setLoading(true);
    setSelectedId(null);
    invoke("list_screenshots", { sessionId })
      .then(
        // The host already leaves imported files out; they are no screenshots of the recording.
        (ids) => current && setImageIds(ids.filter((id) => !id.startsWith("manual_"))),
        () => current && setImageIds([]),
      )
      .finally(() => current && setLoading(false));
    // An answer that comes after closing is dropped; the next opening fetches again.
    return () => {
      current = false;
    };
  }, [open, sessionId]);

  const confirm = () => {
    if (!selectedId) return;
    onSelect(selectedId);
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onOpenChange(false)}>
      <DialogContent
        align="center"
        data-testid="screenshot-picker"
        className="flex max-h-[85vh] w-[90vw] max-w-[90vw] flex-col sm:max-w-6xl"
      >
        <div className="flex flex-col gap-2">
          <DialogTitle>{t("screenshotPicker.title")}</DialogTitle>
          <DialogDescription>{t("screenshotPicker.description")}</DialogDescription>
        </div>
        {loading ? (
          <div className="flex flex-1 items-center justify-center py-12">
            <Loader2 className="size-8 animate-spin text-zinc-400" />
          </div>
        ) : imageIds.length === 0 ? (
          <div
            data-testid="screenshot-picker-empty"
            className="flex flex-col items-center justify-center gap-2 py-12 text-sm text-zinc-400"
          >
            <ImageIcon className="size-10" />
            {t("screenshotPicker.noScreenshots")}
          </div>
        ) : (
          <>
            <ScreenshotPreview imageId={selectedId} sessionId={sessionId} emptyLabel={t("screenshotPicker.selectImage")} />
            <div
              data-testid="screenshot-picker-grid"
              className="grid min-h-20 flex-1 grid-cols-6 content-start gap-2 overflow-y-auto"
            >
              {imageIds.map((imageId) => (
                <ScreenshotThumb
                  key={imageId}
                  imageId={imageId}
                  sessionId={sessionId}
                  isSelected={imageId === selectedId}
                  onClick={() => setSelectedId(imageId)}
                />
              ))}
            </div>
            <div className="flex justify-end">
              <Button data-testid="screenshot-picker-confirm" disabled={!selectedId} onClick={confirm}>
                {t("screenshotPicker.useThis")}
              </Button>
            </div>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
