import { ImageIcon, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  DATE_FORMATS,
  DOCUMENT_FONTS,
  type DocxTemplate,
  type LayoutPresetName,
  type PptxTemplate,
  type TemplateSettings,
} from "@/model/settings";
import { DOCX_RANGES, type NumberFields, PAGE_NUMBER_SIZE_RANGE, PPTX_RANGES, type Range } from "@/model/templateRanges";
import { loadLogoDataUrl } from "@/output/logo";
import { cn } from "@/ui/cn";
import { NumberField } from "@/ui/NumberField";
import { SectionHeading, SettingsRow, SettingsSelect, SettingsSwitch } from "@/ui/SettingsForm";
import {
  setDraftCoverField,
  setDraftDocxField,
  setDraftField,
  setDraftPageNumberField,
  setDraftPptxField,
} from "./templateDraft";
import { AlignmentPicker, PageNumberPositionPicker, StyleCard, TokenTextField } from "./templateWidgets";

export type TemplateTarget = "slide" | "document";
type Tab = "text" | "layout" | "page";

export interface PanelProps {
  draft: TemplateSettings;
  target: TemplateTarget;
  onChange(draft: TemplateSettings): void;
}

const PRESETS: LayoutPresetName[] = ["compact", "standard", "spacious"];
const FONT_LABEL_KEYS: Record<string, string> = {
  メイリオ: "fontOptions.meiryo",
  游ゴシック: "fontOptions.yuGothic",
  "Noto Sans JP": "fontOptions.notoSansJP",
};
const DATE_LABEL_KEYS = ["ymdSlash", "ymdDash", "ymdDot", "ja", "longEnMdy", "longEnDmy", "mdySlash", "dmySlash", "dmyDot"];

function useDateOptions() {
  const { t } = useTranslation();
  return DATE_FORMATS.map((value, i) => ({ value, label: t(`templateEditor.coverDateFormats.${DATE_LABEL_KEYS[i]}`) }));
}

type FontGroup = "cover" | "heading" | "body";
interface CardRow<S> {
  title: string;
  group: FontGroup;
  prefix: string;
  size: NumberFields<S> & string;
  color: keyof S & string;
  /** The field name before "Bold", "Italic" and "Underline"; absent for elements without them. */
  decorations?: string;
}

const DOCUMENT_CARDS: CardRow<DocxTemplate>[] = [
  { title: "elements.coverTitle", group: "cover", prefix: "card-coverTitle", size: "coverTitleFontSize", color: "coverTitleColor", decorations: "coverTitle" },
  { title: "elements.coverDate", group: "cover", prefix: "card-coverDate", size: "coverDateFontSize", color: "coverDateColor", decorations: "coverDate" },
  { title: "elements.h1", group: "heading", prefix: "card-h1", size: "h1FontSize", color: "h1Color", decorations: "h1" },
  { title: "elements.h2", group: "heading", prefix: "card-h2", size: "h2FontSize", color: "h2Color", decorations: "h2" },
  { title: "elements.body", group: "body", prefix: "card-body", size: "bodyFontSize", color: "bodyColor", decorations: "body" },
  { title: "elements.headerFooter", group: "body", prefix: "card-hf", size: "hfFontSize", color: "hfColor" },
];

const SLIDE_CARDS: CardRow<PptxTemplate>[] = [
  { title: "elements.coverTitle", group: "cover", prefix: "card-coverTitle", size: "coverTitleSize", color: "coverTitleColor", decorations: "coverTitle" },
  { title: "elements.coverDate", group: "cover", prefix: "card-pptx-coverDate", size: "coverDateFontSize", color: "coverDateColor", decorations: "coverDate" },
  { title: "elements.chapterTitle", group: "heading", prefix: "card-chapterTitle", size: "chapterTitleSize", color: "chapterTitleColor", decorations: "chapterTitle" },
  { title: "elements.stepTitle", group: "heading", prefix: "card-stepTitle", size: "stepTitleSize", color: "stepTitleColor", decorations: "stepTitle" },
  { title: "elements.body", group: "body", prefix: "card-pptx-body", size: "bodyFontSize", color: "bodyColor", decorations: "body" },
  { title: "elements.headerFooter", group: "body", prefix: "card-pptx-hf", size: "hfFontSize", color: "hfColor" },
];

interface LayoutRow<S> {
  /** The field the row edits; it names the row's label too. */
  field: NumberFields<S> & string;
  step: number;
  unit?: string;
  testId: string;
}

const DOCUMENT_LAYOUT: LayoutRow<DocxTemplate>[] = [
  { field: "marginV", step: 1, unit: "mm", testId: "layout-marginV" },
  { field: "marginH", step: 1, unit: "mm", testId: "layout-marginH" },
  { field: "bodyLineHeight", step: 0.1, testId: "line-height" },
  { field: "logoWidth", step: 1, unit: "mm", testId: "layout-logoWidth" },
  { field: "logoTop", step: 1, unit: "mm", testId: "layout-logoTop" },
  { field: "imageWidth", step: 1, unit: "mm", testId: "layout-imageWidth" },
];

const SLIDE_LAYOUT: LayoutRow<PptxTemplate>[] = [
  { field: "bodyLineHeight", step: 0.1, testId: "line-height" },
  { field: "logoWidth", step: 0.1, unit: "in", testId: "layout-pptx-logoWidth" },
  { field: "logoTop", step: 0.1, unit: "in", testId: "layout-pptx-logoTop" },
  { field: "imageAreaWidth", step: 0.1, unit: "in", testId: "layout-imageAreaWidth" },
];

/** The target's ranges by field: each card's size and each layout row's field has one. */
const rangesOf = (target: TemplateTarget): Readonly<Record<string, Range>> => (target === "document" ? DOCX_RANGES : PPTX_RANGES);

/** Writes one field of the target's layout section; every such edit marks the preset "custom". */
function setSectionField(draft: TemplateSettings, target: TemplateTarget, field: string, value: unknown): TemplateSettings {
  return target === "document"
    ? setDraftDocxField(draft, field as keyof DocxTemplate, value as never)
    : setDraftPptxField(draft, field as keyof PptxTemplate, value as never);
}

function TextPanel({ draft, target, onChange }: PanelProps) {
  const { t } = useTranslation();
  const fonts = DOCUMENT_FONTS.map((value) => ({ value, label: t(FONT_LABEL_KEYS[value]) }));
  const fontOf: Record<FontGroup, string> = { cover: draft.coverFont, heading: draft.headingFont, body: draft.bodyFont };
  const caption = (group: FontGroup) => `${t(`templateEditor.fontGroup.${group}`)}（${fontOf[group]}）`;
  const section = (target === "document" ? draft.docx : draft.pptx) as unknown as Record<string, unknown>;
  const cards = (target === "document" ? DOCUMENT_CARDS : SLIDE_CARDS) as unknown as CardRow<Record<string, number>>[];
  const ranges = rangesOf(target);
  return (
    <div className="flex flex-col gap-3">
      {(["coverFont", "headingFont", "bodyFont"] as const).map((field) => (
        <SettingsRow key={field} label={t(`templateEditor.${field}`)} labelWidth={96}>
          <SettingsSelect
            value={draft[field]}
            options={fonts}
            testId={`text-${field.replace("Font", "")}-font`}
            onChange={(value) => onChange(setDraftField(draft, field, value))}
          />
        </SettingsRow>
      ))}
      {cards.map((card) => (
        <StyleCard
          key={card.prefix}
          title={t(`templateEditor.${card.title}`)}
          fontCaption={caption(card.group)}
          prefix={card.prefix}
          size={section[card.size] as number}
          sizeRange={ranges[card.size]}
          color={section[card.color] as string}
          decorations={
            card.decorations
              ? {
                  bold: section[`${card.decorations}Bold`] === true,
                  italic: section[`${card.decorations}Italic`] === true,
                  underline: section[`${card.decorations}Underline`] === true,
                }
              : undefined
          }
          onSize={(value) => onChange(setSectionField(draft, target, card.size, value))}
          onColor={(value) => onChange(setSectionField(draft, target, card.color, value))}
          onDecoration={(kind, on) =>
            onChange(setSectionField(draft, target, `${card.decorations}${kind[0].toUpperCase()}${kind.slice(1)}`, on))
          }
        />
      ))}
      <StyleCard
        title={t("templateEditor.pageNumber.title")}
        fontCaption={caption("body")}
        prefix="pn"
        size={draft.pageNumber.fontSize}
        sizeRange={PAGE_NUMBER_SIZE_RANGE}
        color={draft.pageNumber.color}
        onSize={(value) => onChange(setDraftPageNumberField(draft, "fontSize", value))}
        onColor={(value) => onChange(setDraftPageNumberField(draft, "color", value))}
      />
    </div>
  );
}

function LayoutPanel({ draft, target, onChange }: PanelProps) {
  const { t } = useTranslation();
  const section = (target === "document" ? draft.docx : draft.pptx) as unknown as Record<string, number>;
  const rows = (target === "document" ? DOCUMENT_LAYOUT : SLIDE_LAYOUT) as unknown as LayoutRow<Record<string, number>>[];
  const ranges = rangesOf(target);
  return (
    <div className="flex flex-col gap-3">
      {rows.map((row) => (
        <SettingsRow key={row.testId} label={t(`templateEditor.${row.field}`)}>
          <NumberField
            value={section[row.field]}
            min={ranges[row.field][0]}
            max={ranges[row.field][1]}
            step={row.step}
            unit={row.unit}
            testId={row.testId}
            onChange={(value) => onChange(setSectionField(draft, target, row.field, value))}
          />
        </SettingsRow>
      ))}
    </div>
  );
}

/** The part of a path after its last "/" or "\", or the whole path when that part is empty. */
export function logoFileName(path: string): string {
  const name = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return name || path;
}

function LogoChooser({ path, onPick, onRemove }: { path: string; onPick(): void; onRemove(): void }) {
  const { t } = useTranslation();
  const [thumbnail, setThumbnail] = useState<string | undefined>();
  useEffect(() => {
    let current = true;
    if (!path) setThumbnail(undefined);
    else void loadLogoDataUrl(path).then((url) => current && setThumbnail(url));
    return () => {
      current = false;
    };
  }, [path]);

  if (!path) {
    return (
      <button
        type="button"
        data-testid="brand-pick-logo"
        onClick={onPick}
        className="flex flex-1 items-center justify-center gap-2 rounded-lg border border-dashed border-zinc-300 py-2 text-[13px] text-zinc-500 hover:bg-zinc-50"
      >
        <ImageIcon className="size-4" />
        {t("templateEditor.selectLogo")}
      </button>
    );
  }
  return (
    <div className="flex min-w-0 flex-1 items-center gap-1.5">
      <button
        type="button"
        data-testid="brand-pick-logo"
        title={t("templateEditor.changeLogo")}
        onClick={onPick}
        className="flex min-w-0 flex-1 items-center gap-2 rounded-lg border border-zinc-200 p-1.5 text-left text-[13px] hover:bg-zinc-50"
      >
        <span className="flex size-9 shrink-0 items-center justify-center overflow-hidden rounded bg-zinc-50">
          {thumbnail ? <img src={thumbnail} alt="" className="max-h-full max-w-full object-contain" /> : <ImageIcon className="size-4 text-zinc-400" />}
        </span>
        <span className="truncate">{logoFileName(path)}</span>
      </button>
      <button
        type="button"
        data-testid="brand-remove-logo"
        title={t("templateEditor.removeLogo")}
        aria-label={t("templateEditor.removeLogo")}
        onClick={onRemove}
        className="rounded-md p-1 text-zinc-500 hover:bg-zinc-100"
      >
        <X className="size-3.5" />
      </button>
    </div>
  );
}

function BrandPanel({ draft, onChange, onPickLogo }: PanelProps & { onPickLogo(): void }) {
  const { t } = useTranslation();
  const dateOptions = useDateOptions();
  return (
    <div className="flex flex-col gap-3">
      <SectionHeading>{t("templateEditor.groups.cover")}</SectionHeading>
      <SettingsRow label={t("templateEditor.showCoverPage")}>
        <SettingsSwitch checked={draft.showCoverPage} testId="brand-cover" onChange={(on) => onChange(setDraftField(draft, "showCoverPage", on))} />
      </SettingsRow>
      <SettingsRow label={t("templateEditor.logo")}>
        <LogoChooser path={draft.logoPath} onPick={onPickLogo} onRemove={() => onChange(setDraftField(draft, "logoPath", ""))} />
      </SettingsRow>
      {draft.showCoverPage && (
        <SettingsRow label={t("templateEditor.showCoverDate")}>
          <SettingsSwitch
            checked={draft.cover.showDate}
            testId="brand-cover-date"
            onChange={(on) => onChange(setDraftCoverField(draft, "showDate", on))}
          />
        </SettingsRow>
      )}
      {draft.showCoverPage && draft.cover.showDate && (
        <SettingsRow label={t("templateEditor.coverDateFormat")}>
          <SettingsSelect
            value={draft.cover.dateFormat}
            options={dateOptions}
            testId="brand-cover-date-format"
            onChange={(value) => onChange(setDraftCoverField(draft, "dateFormat", value as TemplateSettings["cover"]["dateFormat"]))}
          />
        </SettingsRow>
      )}
    </div>
  );
}

function HeaderFooterPanel({ draft, onChange }: PanelProps) {
  const { t } = useTranslation();
  const dateOptions = useDateOptions();
  const side = (group: "header" | "footer") => {
    const text = group === "header" ? "headerText" : "footerText";
    const align = group === "header" ? "headerAlign" : "footerAlign";
    const divider = group === "header" ? "headerDivider" : "footerDivider";
    const dateFormat = group === "header" ? "headerDateFormat" : "footerDateFormat";
    return (
      <div className="flex flex-col gap-3">
        <SectionHeading>{t(`templateEditor.groups.${group}`)}</SectionHeading>
        <SettingsRow label={t(`templateEditor.${text}`)}>
          <TokenTextField value={draft[text]} testId={`hf-${group}`} onChangeText={(value) => onChange(setDraftField(draft, text, value))} />
        </SettingsRow>
        <SettingsRow label={t(`templateEditor.${align}`)}>
          <AlignmentPicker value={draft[align]} testId={`hf-${group}-align`} onChange={(value) => onChange(setDraftField(draft, align, value))} />
        </SettingsRow>
        <SettingsRow label={t(`templateEditor.${divider}`)}>
          <SettingsSwitch checked={draft[divider]} testId={`hf-${group}-divider`} onChange={(on) => onChange(setDraftField(draft, divider, on))} />
        </SettingsRow>
        <SettingsRow label={t("templateEditor.coverDateFormat")}>
          <SettingsSelect
            value={draft[dateFormat]}
            options={dateOptions}
            testId={`hf-${group}-date-format`}
            onChange={(value) => onChange(setDraftField(draft, dateFormat, value as TemplateSettings["headerDateFormat"]))}
          />
        </SettingsRow>
      </div>
    );
  };
  // The switch says "exclude the cover", the field says whether it is counted.
  const excludeCoverOn = draft.showCoverPage && !draft.pageNumber.includeCoverPage;
  return (
    <div className="flex flex-col gap-5">
      {side("header")}
      {side("footer")}
      <div className="flex flex-col gap-3">
        <SectionHeading>{t("templateEditor.pageNumber.title")}</SectionHeading>
        <SettingsRow label={t("templateEditor.pageNumber.enabled")}>
          <SettingsSwitch
            checked={draft.pageNumber.enabled}
            testId="pn-enabled"
            onChange={(on) => onChange(setDraftPageNumberField(draft, "enabled", on))}
          />
        </SettingsRow>
        <SettingsRow label={t("templateEditor.pageNumber.position")}>
          <PageNumberPositionPicker value={draft.pageNumber.position} onChange={(value) => onChange(setDraftPageNumberField(draft, "position", value))} />
        </SettingsRow>
        <SettingsRow label={t("templateEditor.pageNumber.format")}>
          <SettingsSelect
            value={draft.pageNumber.format}
            testId="pn-format"
            options={[
              { value: "currentTotal", label: t("templateEditor.pageNumber.formats.currentTotal") },
              { value: "current", label: t("templateEditor.pageNumber.formats.current") },
            ]}
            onChange={(value) => onChange(setDraftPageNumberField(draft, "format", value as "current" | "currentTotal"))}
          />
        </SettingsRow>
        <SettingsRow label={t("templateEditor.pageNumber.excludeCover")}>
          <div className={cn("flex flex-col gap-1", !draft.showCoverPage && "opacity-50")}>
            <SettingsSwitch
              checked={excludeCoverOn}
              testId="pn-exclude-cover"
              onChange={(on) => {
                if (draft.showCoverPage) onChange(setDraftPageNumberField(draft, "includeCoverPage", !on));
              }}
            />
            {!draft.showCoverPage && (
              <span className="text-[11px] text-zinc-400">{t("templateEditor.pageNumber.excludeCoverDisabled")}</span>
            )}
          </div>
        </SettingsRow>
      </div>
    </div>
  );
}

export interface TemplateControlsProps extends PanelProps {
  onPickLogo(): void;
  onApplyPreset(name: LayoutPresetName): void;
}

export function TemplateControls(props: TemplateControlsProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<Tab>("text");
  return (
    <div className="flex h-full flex-col gap-4 overflow-y-auto p-5">
      <div className="flex items-center gap-2">
        <span className="text-[13px] font-medium text-zinc-700">{t("templateEditor.presetLabel")}</span>
        {PRESETS.map((name) => (
          <button
            key={name}
            type="button"
            data-testid={`preset-${name}`}
            aria-pressed={props.draft.preset === name}
            onClick={() => props.onApplyPreset(name)}
            className={cn(
              "rounded-lg border px-3 py-1 text-[13px]",
              props.draft.preset === name ? "border-teal-500 bg-teal-50 text-teal-700" : "border-zinc-200 hover:bg-zinc-50",
            )}
          >
            {t(`templateEditor.presets.${name}`)}
          </button>
        ))}
      </div>
      <div role="tablist" className="flex gap-1 border-b border-zinc-200">
        {(["text", "layout", "page"] as const).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            data-testid={`tab-${name}`}
            onClick={() => setTab(name)}
            className={cn(
              "-mb-px border-b-2 px-3 py-2 text-[13px] font-medium",
              tab === name ? "border-teal-500 text-teal-700" : "border-transparent text-zinc-500 hover:text-zinc-700",
            )}
          >
            {t(`templateEditor.tabs.${name}`)}
          </button>
        ))}
      </div>
      {tab === "text" && <TextPanel {...props} />}
      {tab === "layout" && <LayoutPanel {...props} />}
      {tab === "page" && (
        <>
          <BrandPanel {...props} />
          <HeaderFooterPanel {...props} />
        </>
      )}
    </div>
  );
}
