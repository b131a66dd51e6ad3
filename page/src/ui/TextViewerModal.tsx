import { FileText, X } from "lucide-react";
import { type ComponentProps, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { cn } from "./cn";
import { openExternalUrl } from "@/services/openExternalUrl";

export type TextViewerFormat = "plain" | "markdown";

export interface TextViewerModalProps {
  open: boolean;
  title: string;
  content: string;
  /** Anything but "markdown" is shown as plain text. */
  format: TextViewerFormat | string;
  onClose: () => void;
}

// react-markdown has already passed every address through its safety filter:
// only relative ones and http, https, irc, ircs, mailto and xmpp survive, the
// rest arrive empty and do nothing.
function MarkdownLink({ href, children }: ComponentProps<"a">) {
  return (
    <button
      type="button"
      className="cursor-pointer text-teal-600 underline"
      onClick={() => {
        if (!href) return;
        openExternalUrl(href).catch((error: unknown) => console.warn("[license-viewer] failed to open link:", error));
      }}
    >
      {children}
    </button>
  );
}

const markdownComponents: Components = {
  a: ({ node: _node, ...props }) => <MarkdownLink {...props} />,
};

// Raw HTML in the text stays literal: react-markdown turns it into text unless a raw-HTML plugin is added.
const markdownStyles = cn(
  "text-sm leading-relaxed text-zinc-800",
  "[&_h1]:mt-6 [&_h1]:mb-3 [&_h1]:border-b [&_h1]:pb-1 [&_h1]:text-lg [&_h1]:font-bold",
  "[&_h2]:mt-5 [&_h2]:mb-2 [&_h2]:text-[15px] [&_h2]:font-semibold",
  "[&_h3]:mt-4 [&_h3]:mb-2 [&_h3]:text-sm [&_h3]:font-semibold",
  "[&_h4]:mt-3 [&_h4]:mb-1 [&_h4]:text-sm [&_h4]:font-medium",
  "[&_p]:my-2.5",
  "[&_ul]:list-disc [&_ul]:pl-5 [&_ol]:list-decimal [&_ol]:pl-5",
  "[&_blockquote]:border-l-2 [&_blockquote]:border-teal-500 [&_blockquote]:pl-3 [&_blockquote]:text-zinc-500 [&_blockquote]:italic",
  "[&_code]:rounded [&_code]:bg-zinc-100 [&_code]:px-1 [&_code]:font-mono [&_code]:text-xs",
  "[&_pre]:overflow-x-auto [&_pre]:rounded-md [&_pre]:border [&_pre]:bg-zinc-50 [&_pre]:p-3 [&_pre_code]:bg-transparent [&_pre_code]:p-0",
  "[&_hr]:my-5",
  "[&_table]:w-full [&_table]:border-collapse [&_table]:text-xs [&_td]:border [&_td]:px-2 [&_td]:py-1 [&_th]:border [&_th]:bg-zinc-50 [&_th]:px-2 [&_th]:py-1 [&_th]:text-left [&_th]:font-semibold",
);

export function TextViewerModal({ open, title, content, format, onClose }: TextViewerModalProps) {
  const { t } = useTranslation();
  const [shown, setShown] = useState(false);
  const isMarkdown = format === "markdown";

  useEffect(() => {
    if (!open) {
      setShown(false);
      return;
    }
    const frame = requestAnimationFrame(() => setShown(true));
    // The viewer sits above the dialog that opened it, so its Escape is caught
    // on the way down and goes no further: only the viewer closes.
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", closeOnEscape, { capture: true });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("keydown", closeOnEscape, { capture: true });
    };
  }, [open, onClose]);

  if (!open) return null;

  return (
    <div data-testid="license-viewer-modal" className="fixed inset-0 z-60 flex items-center justify-center">
      <div
        data-testid="license-viewer-backdrop"
        onClick={onClose}
        className={cn("absolute inset-0 transition-colors duration-200", shown ? "bg-black/40" : "bg-transparent")}
      />
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={cn(
          "relative flex max-h-[88vh] w-[min(820px,92vw)] flex-col rounded-[14px] border bg-white shadow-2xl transition-all duration-200",
          shown ? "scale-100 opacity-100" : "scale-95 opacity-0",
        )}
      >
        <div className="flex items-center gap-3 px-6 py-4">
          <div className="flex size-9 shrink-0 items-center justify-center rounded-[10px] bg-teal-50">
            <FileText className="size-[18px] text-teal-600" />
          </div>
          <div className="min-w-0 flex-1">
            <h2 className="truncate text-base font-semibold text-zinc-900">{title}</h2>
            <p className="text-xs text-zinc-500">
              {isMarkdown ? t("common.thirdPartyLicensesDesc") : t("common.eulaDesc")}
            </p>
          </div>
          <button
            type="button"
            aria-label={t("common.close")}
            onClick={onClose}
            className="flex size-8 items-center justify-center rounded-lg text-zinc-400 hover:bg-zinc-100 hover:text-zinc-600"
          >
            <X className="size-4" />
          </button>
        </div>
        <div className="mx-6 h-px bg-zinc-200" />
        <div data-testid="license-viewer-body" className="min-h-0 flex-1 overflow-auto px-6 py-5">
          {isMarkdown ? (
            <div className={markdownStyles}>
              <Markdown remarkPlugins={[remarkGfm]} components={markdownComponents}>
                {content}
              </Markdown>
            </div>
          ) : (
            <pre className="font-mono text-xs leading-relaxed whitespace-pre-wrap [overflow-wrap:anywhere]">{content}</pre>
          )}
        </div>
        <div className="mx-6 h-px bg-zinc-200" />
        <div className="flex justify-end px-6 py-3">
          <button
            type="button"
            onClick={onClose}
            className="h-9 rounded-lg bg-teal-500 px-4 text-sm font-medium text-white hover:bg-teal-600"
          >
            {t("common.close")}
          </button>
        </div>
      </div>
    </div>
  );
}
