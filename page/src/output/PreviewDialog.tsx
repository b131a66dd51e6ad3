import { FileText, Loader2, MoveHorizontal, MoveVertical, Presentation } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useAppStore } from "@/state/appStore";
import { errorText } from "@/services/errorText";
import { useSettingsStore } from "@/settings/settingsStore";
import { useEditorStore } from "@/manual/editorStore";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog, DialogContent } from "@/ui/Dialog";
import { DialogHeader } from "@/ui/DialogHeader";
import type { ComposedDocument, ComposerInput } from "./composerInput";
import { loadTemplateLogo } from "./logo";
import { composeOffThread, prepareOffThread } from "./offThread";
import { markPhase } from "./phaseMarks";
import { collectStepImages } from "./stepImages";

const TABS = ["slide", "word"] as const;
type Tab = (typeof TABS)[number];
type Fit = "FitH" | "FitV";
type Status = "idle" | "generating" | "ready" | "error";

export interface PreviewDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

/** The object address of each tab's PDF, once it is composed. */
type Urls = Partial<Record<Tab, string>>;

const KIND_OF_TAB = { slide: "slides", word: "pdf" } as const;
const FRAME_TITLE_KEY = { slide: "preview.slideFormat", word: "preview.wordFormat" } as const;


/**
 * The step pictures and the logo, read once, then the shown tab's PDF and
 * after it the other's, each handed over as soon as it is composed: composed
 * side by side they would share the worker, and the first page would wait
 * for both.
 */
async function composePreview(
  shown: Tab,
  signal: AbortSignal,
  onComposed: (tab: Tab, document: ComposedDocument, logoLeftOut: boolean) => void,
): Promise<void> {
  const editor = useEditorStore.getState();
  const started = performance.now();
  // The shown tab's composer and its font load in the output worker while the pictures are drawn.
  prepareOffThread(KIND_OF_TAB[shown], useSettingsStore.getState().settings.preferences.outputLanguage);
  const { images } = await collectStepImages(useAppStore.getState().sessionId, editor.chapters, { signal });
  markPhase("preview:images", started);
  const { settings } = useSettingsStore.getState();
  const input: ComposerInput = {
    title: editor.title,
    chapters: editor.chapters,
    images,
    templateSettings: settings.template,
    outputLanguage: settings.preferences.outputLanguage,
  };
  const composing = performance.now();
  const logo = await loadTemplateLogo(settings.template, signal);
  for (const tab of [shown, ...TABS.filter((other) => other !== shown)]) {
    const document = await composeOffThread(KIND_OF_TAB[tab], input, { logo, signal });
    if (signal.aborted) return;
    if (tab === shown) markPhase("preview:compose", composing);
    onComposed(tab, document, logo.leftOut);
  }
}

/** The address the web view's PDF viewer opens: no tool bar, fitted to the width or the height. */
export function viewerUrl(objectUrl: string, fit: Fit): string {
  return `${objectUrl}#toolbar=0&view=${fit}`;
}

function SwitchButton(props: {
  testId: string;
  selected: boolean;
  disabled: boolean;
  onClick(): void;
  icon: ReactNode;
  label: string;
  tooltip?: string;
}) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      aria-pressed={props.selected}
      title={props.tooltip}
      disabled={props.disabled}
      onClick={props.onClick}
      className={cn(
        "flex items-center gap-1.5 rounded-md px-3 py-1 disabled:opacity-50",
        props.selected ? "bg-white text-teal-700 shadow-sm" : "text-zinc-500 hover:text-zinc-700",
      )}
    >
      {props.icon}
      {props.label}
    </button>
  );
}

export function PreviewDialog({ open, onOpenChange }: PreviewDialogProps) {
  const { t } = useTranslation();
  // Followed only while open: a closed preview must not draw again with every edit of the manual.
  const title = useEditorStore((s) => (open ? s.title : ""));
  const chapters = useEditorStore((s) => (open ? s.chapters : null));
  const sessionId = useAppStore((s) => s.sessionId);
  const [tab, setTab] = useState<Tab>("slide");
  const [fit, setFit] = useState<Fit>("FitH");
  const [status, setStatus] = useState<Status>("idle");
  const [message, setMessage] = useState("");
  const [urls, setUrls] = useState<Urls>({});
  // The shown frame's viewer has loaded: the hidden one may load now without slowing it.
  const [shownLoaded, setShownLoaded] = useState(false);
  const [logoLeftOut, setLogoLeftOut] = useState(false);
  const urlsRef = useRef<Urls>({});
  const tabRef = useRef<Tab>("slide");
  tabRef.current = tab;
  const runRef = useRef<AbortController | null>(null);
  const readyAt = useRef(0);
  const generating = status === "generating";

  const release = useCallback(() => {
    for (const url of Object.values(urlsRef.current)) URL.revokeObjectURL(url);
    urlsRef.current = {};
    setUrls({});
    setShownLoaded(false);
  }, []);

  /** Drops a running generation: the worker is ended with its composing. */
  const cancel = useCallback(() => {
    runRef.current?.abort();
    runRef.current = null;
  }, []);

  const generate = useCallback(async () => {
    cancel();
    const run = new AbortController();
    runRef.current = run;
    setStatus("generating");
    setMessage("");
    setLogoLeftOut(false);
    release();
    const shown = tabRef.current;
    const composed = (tab: Tab, document: ComposedDocument, leftOut: boolean) => {
      const url = URL.createObjectURL(new Blob([document.bytes as BlobPart], { type: document.mimeType }));
      urlsRef.current = { ...urlsRef.current, [tab]: url };
      setUrls(urlsRef.current);
      if (tab !== shown) return;
      readyAt.current = performance.now();
      setLogoLeftOut(leftOut);
      setStatus("ready");
    };
    try {
      await composePreview(shown, run.signal, composed);
    } catch (error) {
      if (run.signal.aborted) return;
      setMessage(errorText(error) || t("preview.generationFailed"));
      setStatus("error");
    }
  }, [cancel, release, t]);

  useEffect(() => {
    if (!open) return;
    void generate();
    return () => {
      // Closing (or leaving the page) drops a running generation and the PDFs.
      cancel();
      release();
      setStatus("idle");
      setMessage("");
      setTab("slide");
      setFit("FitH");
    };
    // A change of the manual or the session while open generates afresh.
  }, [open, title, chapters, sessionId, generate, cancel, release]);

  // Closing while generating cancels the generation.
  const requestClose = () => {
    cancel();
    onOpenChange(false);
  };

  const viewerLoaded = (tabOfFrame: Tab) => {
    if (tabOfFrame !== tab) return;
    setShownLoaded(true);
    if (readyAt.current) {
      markPhase("preview:viewer", readyAt.current);
      readyAt.current = 0;
    }
  };
  // A frame is made once its PDF is there and it is shown, or the shown one has loaded.
  const framed = (tabOfFrame: Tab) => urls[tabOfFrame] !== undefined && (tabOfFrame === tab || shownLoaded);

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : requestClose())}>
      <DialogContent
        data-testid="preview-dialog"
        data-status={status}
        showCloseButton={false}
        align="center"
        className="w-[95vw] max-w-[95vw] gap-0 p-0 sm:max-w-[95vw]"
      >
        <DialogHeader
          title={t("preview.title")}
          titleClassName="text-teal-700"
          onClose={requestClose}
          closeTestId="preview-close-button"
          trailing={
            <div className="flex rounded-lg bg-zinc-100 p-1 text-xs font-medium">
              <SwitchButton
                testId="preview-fit-width"
                selected={fit === "FitH"}
                disabled={generating}
                onClick={() => setFit("FitH")}
                icon={<MoveHorizontal className="size-3.5" />}
                label={t("preview.fitWidth")}
                tooltip={t("preview.fitWidth")}
              />
              <SwitchButton
                testId="preview-fit-height"
                selected={fit === "FitV"}
                disabled={generating}
                onClick={() => setFit("FitV")}
                icon={<MoveVertical className="size-3.5" />}
                label={t("preview.fitHeight")}
                tooltip={t("preview.fitHeight")}
              />
            </div>
          }
        >
          <div className="ml-3 flex rounded-lg bg-zinc-100 p-1 text-[13px] font-medium">
            <SwitchButton
              testId="preview-tab-slide"
              selected={tab === "slide"}
              disabled={generating}
              onClick={() => setTab("slide")}
              icon={<Presentation className="size-4" />}
              label={t("preview.slideFormat")}
            />
            <SwitchButton
              testId="preview-tab-word"
              selected={tab === "word"}
              disabled={generating}
              onClick={() => setTab("word")}
              icon={<FileText className="size-4" />}
              label={t("preview.wordFormat")}
            />
          </div>
        </DialogHeader>
        {status === "ready" && logoLeftOut && (
          <div data-testid="preview-notice" role="status" className="border-b border-amber-200 bg-amber-50 px-6 py-2 text-xs text-amber-800">
            {t("export.logoLeftOut")}
          </div>
        )}
        <div className="relative h-[85vh] bg-zinc-100">
          {(generating || (status === "ready" && urls[tab] === undefined)) && (
            <div data-testid="preview-loading" className="flex h-full flex-col items-center justify-center gap-3 text-sm text-zinc-500">
              <Loader2 className="size-8 animate-spin" />
              {t("preview.generating")}
            </div>
          )}
          {status === "ready" && (
            <>
              {/* The key reloads both frames when the fit changes. */}
              {TABS.filter(framed).map((frameTab) => (
                <iframe
                  key={`${frameTab}-${fit}`}
                  data-testid={`preview-iframe-${frameTab}`}
                  title={t(FRAME_TITLE_KEY[frameTab])}
                  src={viewerUrl(urls[frameTab]!, fit)}
                  onLoad={() => viewerLoaded(frameTab)}
                  className={cn("absolute inset-0 size-full", tab !== frameTab && "hidden")}
                />
              ))}
            </>
          )}
          {status === "error" && (
            <div data-testid="preview-error" className="flex h-full flex-col items-center justify-center gap-3">
              <p className="text-sm whitespace-pre-line text-red-600">{message}</p>
              <Button variant="outline" size="sm" data-testid="preview-retry-button" onClick={() => void generate()}>
                {t("common.retry")}
              </Button>
            </div>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}
