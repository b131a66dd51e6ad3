import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TemplateSettings } from "@/model/settings";
import { loadLogoDataUrl } from "@/output/logo";
import { switchesOf } from "@/output/outputRules";
import {
  documentScale,
  previewPages,
  previewTexts,
  PX_PER_IN,
  PX_PER_MM,
  slideScale,
  textCss,
  type PreviewPage,
  type PreviewTexts,
} from "./previewModel";
import type { TemplateTarget } from "./TemplateControls";

const SHEET_SHADOW = "0 2px 12px rgba(0,0,0,.18)";
const PLACEHOLDER = "#e3e3e6";
const NOTES_GREY = "#6B7280";

interface SheetProps {
  draft: TemplateSettings;
  logoDataUrl?: string;
  widthPx: number;
}

interface Sample {
  title: string;
  chapter: string;
  step: string;
  goalLabel: string;
  goal: string;
  actionsLabel: string;
  actions: string[];
  notesLabel: string;
  notes: string[];
}

function useSample(): Sample {
  const { t } = useTranslation();
  const list = (key: string) => t(key, { returnObjects: true }) as unknown as string[];
  return {
    title: t("templateEditor.sample.title"),
    chapter: t("templateEditor.sample.chapter"),
    step: t("templateEditor.sample.step"),
    goalLabel: t("templateEditor.sample.goalLabel"),
    goal: t("templateEditor.sample.goal"),
    actionsLabel: t("templateEditor.sample.actionsLabel"),
    actions: list("templateEditor.sample.actions"),
    notesLabel: t("templateEditor.sample.notesLabel"),
    notes: list("templateEditor.sample.notes"),
  };
}

function usePreviewTexts(draft: TemplateSettings, sampleTitle: string): PreviewTexts {
  const { i18n } = useTranslation();
  return previewTexts(draft, i18n.language, sampleTitle);
}

function NumberLine({ page, texts, side, style }: { page: PreviewPage; texts: PreviewTexts; side: "top" | "bottom"; style: CSSProperties }) {
  if (page.number === undefined || texts.numberSide !== side) return null;
  return (
    <div data-testid="preview-page-number" style={{ ...style, textAlign: texts.numberAlign }}>
      {page.number}
    </div>
  );
}

/** Header or footer band of a sheet: its text, its page number and the line towards the body. */
function Band(props: {
  side: "top" | "bottom";
  text: string;
  align: string;
  page: PreviewPage;
  texts: PreviewTexts;
  textStyle: CSSProperties;
  numberStyle: CSSProperties;
  line?: string;
  gap: number;
  showText?: boolean;
}) {
  const lineEl = props.line ? <div style={{ height: 1, background: props.line }} /> : null;
  return (
    <div data-testid={`preview-${props.side === "top" ? "header" : "footer"}`} style={{ display: "flex", flexDirection: "column", gap: props.line ? props.gap : 0 }}>
      {props.side === "bottom" && lineEl}
      <div>
        {props.showText !== false && <div style={{ ...props.textStyle, textAlign: props.align as CSSProperties["textAlign"], minHeight: "1em" }}>{props.text}</div>}
        <NumberLine page={props.page} texts={props.texts} side={props.side} style={props.numberStyle} />
      </div>
      {props.side === "top" && lineEl}
    </div>
  );
}

function Sheet({ width, height, padding, background = "#ffffff", testId, font, children }: {
  width: number;
  height: number;
  padding: string;
  background?: string;
  testId: string;
  font: string;
  children: ReactNode;
}) {
  return (
    <div
      data-testid={testId}
      style={{
        width,
        height,
        padding,
        background,
        boxShadow: SHEET_SHADOW,
        overflow: "hidden",
        display: "flex",
        flexDirection: "column",
        fontFamily: font,
        color: "#111",
        boxSizing: "border-box",
      }}
    >
      {children}
    </div>
  );
}

function Bullets({ items, style, indent }: { items: string[]; style: CSSProperties; indent: number }) {
  return (
    <ul style={{ ...style, paddingLeft: indent, margin: 0, listStyle: "disc" }}>
      {items.map((item) => (
        <li key={item}>{item}</li>
      ))}
    </ul>
  );
}

export function DocumentPreview({ draft, logoDataUrl, widthPx }: SheetProps) {
  const sample = useSample();
  const texts = usePreviewTexts(draft, sample.title);
  const d = draft.docx;
  const s = documentScale(widthPx);
  const mm = (v: number) => v * PX_PER_MM * s;
  const px = (v: number) => v * s;
  const hf = textCss(d.hfFontSize, d.hfColor, s);
  const numberStyle = textCss(draft.pageNumber.fontSize, draft.pageNumber.color, s);
  const body = textCss(d.bodyFontSize, d.bodyColor, s, switchesOf(d, "body"));
  return (
    <div className="flex flex-wrap items-start justify-center gap-4">
      {previewPages(draft, "document").map((page) => (
        <Sheet
          key={page.kind}
          testId={`preview-document-${page.kind}`}
          width={widthPx}
          height={(widthPx * 297) / 210}
          padding={`${mm(d.marginV)}px ${mm(d.marginH)}px`}
          font={draft.bodyFont}
        >
          <Band side="top" text={texts.headerText} align={draft.headerAlign} page={page} texts={texts} textStyle={hf} numberStyle={numberStyle} line={draft.headerDivider ? draft.accentColor : "#eee"} gap={px(4)} />
          {page.kind === "cover" ? (
            <div style={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: px(16), textAlign: "center" }}>
              {logoDataUrl && <img src={logoDataUrl} alt="" style={{ width: mm(d.logoWidth) }} />}
              <div style={{ ...textCss(d.coverTitleFontSize, d.coverTitleColor, s, switchesOf(d, "coverTitle")), fontFamily: draft.coverFont }}>{sample.title}</div>
              {draft.cover.showDate && (
                <div style={{ ...textCss(d.coverDateFontSize, d.coverDateColor, s, switchesOf(d, "coverDate")), fontFamily: draft.coverFont }}>{texts.coverDate}</div>
              )}
            </div>
          ) : (
            <div style={{ flex: 1, overflow: "hidden", paddingTop: px(8), lineHeight: d.bodyLineHeight }}>
              <div style={{ ...textCss(d.h1FontSize, d.h1Color, s, switchesOf(d, "h1")), fontFamily: draft.headingFont, marginBottom: px(8) }}>{sample.chapter}</div>
              <div style={{ ...textCss(d.h2FontSize, d.h2Color, s, switchesOf(d, "h2")), fontFamily: draft.headingFont, marginBottom: px(6) }}>{sample.step}</div>
              <div
                data-testid="preview-image-placeholder"
                style={{ width: mm(d.imageWidth), maxWidth: "100%", height: mm(d.imageWidth * 0.5625), background: PLACEHOLDER, borderRadius: px(3), margin: `${px(6)}px auto` }}
              />
              <div style={{ ...textCss(d.bodyFontSize, d.bodyColor, s), marginBottom: px(4) }}>
                <b>{sample.goalLabel}: </b>
                <span style={body}>{sample.goal}</span>
              </div>
              <div style={{ ...textCss(d.bodyFontSize, d.bodyColor, s, { bold: true }), marginBottom: px(2) }}>{sample.actionsLabel}:</div>
              <Bullets items={sample.actions} style={{ ...body, marginBottom: px(6) }} indent={px(18)} />
              <div style={{ ...textCss(d.bodyFontSize, NOTES_GREY, s, { bold: true }), marginBottom: px(2) }}>{sample.notesLabel}:</div>
              <Bullets items={sample.notes} style={textCss(d.bodyFontSize, NOTES_GREY, s, { italic: true })} indent={px(18)} />
            </div>
          )}
          <Band side="bottom" text={texts.footerText} align={draft.footerAlign} page={page} texts={texts} textStyle={hf} numberStyle={numberStyle} line={draft.footerDivider ? draft.accentColor : "#eee"} gap={px(4)} />
        </Sheet>
      ))}
    </div>
  );
}

export function SlidePreview({ draft, logoDataUrl, widthPx }: SheetProps) {
  const sample = useSample();
  const texts = usePreviewTexts(draft, sample.title);
  const p = draft.pptx;
  const s = slideScale(widthPx);
  const inch = (v: number) => v * PX_PER_IN * s;
  const px = (v: number) => v * s;
  const hf = textCss(p.hfFontSize, p.hfColor, s);
  const numberStyle = textCss(draft.pageNumber.fontSize, draft.pageNumber.color, s);
  const body = switchesOf(p, "body");
  const band = (side: "top" | "bottom", page: PreviewPage, showText = true) => (
    <Band
      side={side}
      text={side === "top" ? texts.headerText : texts.footerText}
      align={side === "top" ? draft.headerAlign : draft.footerAlign}
      page={page}
      texts={texts}
      textStyle={hf}
      numberStyle={numberStyle}
      line={(side === "top" ? draft.headerDivider : draft.footerDivider) && showText ? draft.accentColor : undefined}
      gap={px(2)}
      showText={showText}
    />
  );
  return (
    <div className="flex flex-wrap items-start justify-center gap-4">
      {previewPages(draft, "slide").map((page) => (
        <Sheet
          key={page.kind}
          testId={`preview-slide-${page.kind}`}
          width={widthPx}
          height={widthPx * 0.5625}
          padding={`${inch(0.4)}px`}
          background={page.kind === "chapter" ? "#F4F4F5" : "#ffffff"}
          font={draft.bodyFont}
        >
          {band("top", page)}
          {page.kind === "cover" && (
            <>
              <div style={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: px(12), textAlign: "center" }}>
                {logoDataUrl && <img src={logoDataUrl} alt="" style={{ width: inch(p.logoWidth) }} />}
                <div style={{ ...textCss(p.coverTitleSize, p.coverTitleColor, s, switchesOf(p, "coverTitle")), fontFamily: draft.coverFont }}>{sample.title}</div>
                {draft.cover.showDate && (
                  <div style={{ ...textCss(p.coverDateFontSize, p.coverDateColor, s, switchesOf(p, "coverDate")), fontFamily: draft.coverFont }}>{texts.coverDate}</div>
                )}
              </div>
              {/* The cover shows no footer text and no footer line, only a bottom number. */}
              {band("bottom", page, false)}
            </>
          )}
          {page.kind === "chapter" && (
            <>
              <div style={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center", textAlign: "center" }}>
                <div style={{ ...textCss(p.chapterTitleSize, p.chapterTitleColor, s, switchesOf(p, "chapterTitle")), fontFamily: draft.headingFont }}>{sample.chapter}</div>
              </div>
              {band("bottom", page)}
            </>
          )}
          {page.kind === "step" && (
            <>
              <div style={{ ...textCss(p.stepTitleSize, p.stepTitleColor, s, switchesOf(p, "stepTitle")), fontFamily: draft.headingFont, margin: `${px(4)}px 0 ${px(6)}px` }}>{sample.step}</div>
              <div style={{ flex: 1, display: "flex", alignItems: "flex-start", gap: px(10), overflow: "hidden", lineHeight: p.bodyLineHeight }}>
                <div
                  data-testid="preview-image-placeholder"
                  style={{ width: inch(p.imageAreaWidth), maxWidth: "60%", flexShrink: 0, height: inch(p.imageAreaWidth * 0.5625), background: PLACEHOLDER, borderRadius: px(3) }}
                />
                <div style={{ flex: 1, overflow: "hidden" }}>
                  <div style={{ ...textCss(p.bodyFontSize - 1, p.bodyColor, s), marginBottom: px(4) }}>
                    <b>{sample.goalLabel}: </b>
                    <span style={textCss(p.bodyFontSize - 1, p.bodyColor, s, body)}>{sample.goal}</span>
                  </div>
                  <Bullets items={sample.actions} style={{ ...textCss(p.bodyFontSize - 2, p.bodyColor, s, body), marginBottom: px(4) }} indent={px(16)} />
                  <Bullets items={sample.notes} style={textCss(p.bodyFontSize - 3, NOTES_GREY, s, { italic: true })} indent={px(16)} />
                </div>
              </div>
              {band("bottom", page)}
            </>
          )}
        </Sheet>
      ))}
    </div>
  );
}

export interface TemplatePreviewProps {
  draft: TemplateSettings;
  target: TemplateTarget;
  widthPx: number;
  onLogoError(): void;
}

export function TemplatePreview({ draft, target, widthPx, onLogoError }: TemplatePreviewProps) {
  const [logo, setLogo] = useState<string | undefined>();
  const reportError = useRef(onLogoError);
  reportError.current = onLogoError;
  useEffect(() => {
    if (!draft.logoPath) {
      setLogo(undefined);
      return;
    }
    let current = true;
    // The logo shown so far stays until the new one is read.
    void loadLogoDataUrl(draft.logoPath).then((url) => {
      if (!current) return;
      setLogo(url);
      if (!url) reportError.current();
    });
    return () => {
      current = false;
    };
  }, [draft.logoPath]);

  const Preview = target === "document" ? DocumentPreview : SlidePreview;
  return <Preview draft={draft} logoDataUrl={logo} widthPx={widthPx} />;
}
