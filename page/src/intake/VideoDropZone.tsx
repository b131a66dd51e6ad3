import { Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { SUPPORTED_VIDEO_EXTENSIONS } from "@/model/constants";
import { type DragDropEvent, onDragDropEvent, openDialog } from "@/bridge";
import { cn } from "@/ui/cn";
import { checkVideoPath } from "./checkVideo";

const DIALOG_EXTENSIONS = SUPPORTED_VIDEO_EXTENSIONS.map((ext) => ext.slice(1));

/** Takes the user's recording by a drop anywhere on the window or through the file dialog. */
export function VideoDropZone() {
  const { t } = useTranslation();
  const videoError = useAppStore((s) => s.videoError);
  const [highlight, setHighlight] = useState(false);
  const [processing, setProcessing] = useState(false);
  // The host's own words behind a failed probe, for the details disclosure.
  const [errorDetail, setErrorDetail] = useState<string | null>(null);
  // Events can arrive before a re-render, so the guard reads a ref.
  const processingRef = useRef(false);
  const tRef = useRef(t);
  tRef.current = t;

  const setBusy = useCallback((busy: boolean) => {
    processingRef.current = busy;
    setProcessing(busy);
  }, []);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    const onEvent = (event: DragDropEvent) => {
      if (processingRef.current) return;
      if (event.type === "over") setHighlight(true);
      else if (event.type === "leave") setHighlight(false);
      else if (event.type === "drop") {
        setHighlight(false);
        // Only the first of several dropped files is taken.
        const [first] = event.paths;
        if (first !== undefined) void checkVideoPath(first, tRef.current, setBusy).then(setErrorDetail);
      }
    };
    onDragDropEvent(onEvent)
      .then((unlisten) => {
        if (unmounted) unlisten();
        else stop = unlisten;
      })
      .catch((error: unknown) => console.error("[intake] failed to listen for dropped files:", error));
    return () => {
      unmounted = true;
      stop?.();
    };
  }, [setBusy]);

  const onClick = async () => {
    if (processingRef.current) return;
    let picked: string | string[] | null;
    try {
      picked = await openDialog({
        multiple: false,
        filters: [{ name: t("videoDropZone.filterName"), extensions: DIALOG_EXTENSIONS }],
      });
    } catch (error) {
      console.error("[intake] file dialog failed:", error);
      useAppStore.getState().setVideoError(t("videoDropZone.dialogError"));
      return;
    }
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (path) setErrorDetail(await checkVideoPath(path, t, setBusy));
  };

  return (
    <div className="flex w-[560px] flex-col gap-3">
      <div
        data-testid="video-dropzone"
        role="button"
        tabIndex={0}
        aria-busy={processing}
        onClick={() => void onClick()}
        onKeyDown={(event) => {
          if (event.key === "Enter" || event.key === " ") {
            event.preventDefault();
            void onClick();
          }
        }}
        className={cn(
          "flex h-[320px] w-[560px] cursor-pointer flex-col items-center justify-center gap-4 rounded-2xl border-2 border-dashed p-8 transition-colors",
          highlight ? "border-primary bg-primary/5" : "border-border hover:border-primary/50 hover:bg-muted/50",
          processing && "pointer-events-none opacity-50",
        )}
      >
        <Upload className="size-12 text-muted-foreground" aria-hidden />
        <p className="text-base font-semibold">
          {processing ? t("videoDropZone.processing") : t("videoDropZone.dropHere")}
        </p>
        <p className="text-[13px] text-muted-foreground">{t("videoDropZone.orClick")}</p>
        <p className="text-xs text-muted-foreground">{t("videoDropZone.formats")}</p>
      </div>
      {videoError && (
        <p data-testid="video-error" className="text-sm text-destructive">
          {videoError}
        </p>
      )}
      {videoError && errorDetail && (
        <details data-testid="video-error-details" className="text-xs text-muted-foreground">
          <summary className="cursor-pointer">{t("videoDropZone.details")}</summary>
          <p className="mt-1 break-all whitespace-pre-wrap">{errorDetail}</p>
        </details>
      )}
    </div>
  );
}
