import {
  applyLayoutPreset,
  type CoverSettings,
  defaultSettings,
  type DocxTemplate,
  type LayoutPresetName,
  type PageNumberSettings,
  type PptxTemplate,
  type TemplateSettings,
} from "@/model/settings";

// The template editor's working copy: every operation returns a new value and
// leaves its argument alone, so the stored settings never change through it.

export function cloneTemplate(template: TemplateSettings): TemplateSettings {
  return {
    ...template,
    pageNumber: { ...template.pageNumber },
    cover: { ...template.cover },
    docx: { ...template.docx },
    pptx: { ...template.pptx },
  };
}

/** The preset's fields win; every other field, unsaved edits included, stays. */
export function applyPresetToDraft(t: TemplateSettings, name: LayoutPresetName): TemplateSettings {
  return applyLayoutPreset(t, name);
}

/**
 * What "Reset to defaults" puts in the working copy: every field the editor
 * shows at its default. The automatic annotation switch lives in another
 * dialog, so it keeps its saved value.
 */
export function resetTemplateDraft(saved: TemplateSettings): TemplateSettings {
  return { ...defaultSettings().template, enableAutoAnnotation: saved.enableAutoAnnotation };
}

type TopLevelField = Exclude<keyof TemplateSettings, "pageNumber" | "cover" | "docx" | "pptx">;

export function setDraftField<K extends TopLevelField>(t: TemplateSettings, field: K, value: TemplateSettings[K]): TemplateSettings {
  return { ...t, [field]: value };
}

/** Any hand edit of a document or slide field leaves the last preset behind. */
export function setDraftDocxField<K extends keyof DocxTemplate>(t: TemplateSettings, field: K, value: DocxTemplate[K]): TemplateSettings {
  return { ...t, preset: "custom", docx: { ...t.docx, [field]: value } };
}

export function setDraftPptxField<K extends keyof PptxTemplate>(t: TemplateSettings, field: K, value: PptxTemplate[K]): TemplateSettings {
  return { ...t, preset: "custom", pptx: { ...t.pptx, [field]: value } };
}

export function setDraftPageNumberField<K extends keyof PageNumberSettings>(
  t: TemplateSettings,
  field: K,
  value: PageNumberSettings[K],
): TemplateSettings {
  return { ...t, pageNumber: { ...t.pageNumber, [field]: value } };
}

export function setDraftCoverField<K extends keyof CoverSettings>(t: TemplateSettings, field: K, value: CoverSettings[K]): TemplateSettings {
  return { ...t, cover: { ...t.cover, [field]: value } };
}

/** Deep comparison of values: a field changed and changed back is no change. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  return keysA.every((key) => Object.hasOwn(b, key) && sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

// Read by the window's close guard, so closing the window asks before a
// changed template is thrown away.
let unsavedTemplate = false;
export const templateEditorChanges = {
  set(changed: boolean) {
    unsavedTemplate = changed;
  },
  has(): boolean {
    return unsavedTemplate;
  },
};
