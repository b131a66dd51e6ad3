import type { OutputLanguage, TemplateSettings } from "@/app/settings";
import { errorText } from "@/app/errorText";
import { invoke, saveDialog } from "@/bridge";
import type { Chapter } from "@/editor/manualModel";
import type { DocumentFormat } from "./composerInput";
import { generateDocument } from "./generateDocument";
import { collectStepImages } from "./stepImages";

export interface OutputFormat {
  format: DocumentFormat;
  label: string;
  extension: string;
  filterName: string;
}

export const OUTPUT_FORMATS: readonly OutputFormat[] = [
  { format: "pdf", label: "PDF (.pdf)", extension: "pdf", filterName: "PDF" },
  { format: "docx", label: "Word (.docx)", extension: "docx", filterName: "Word" },
  { format: "pptx", label: "PowerPoint (.pptx)", extension: "pptx", filterName: "PowerPoint" },
];

export interface ExportRequest {
  formats: readonly DocumentFormat[];
  title: string;
  chapters: readonly Chapter[];
  sessionId: string | null;
  templateSettings: TemplateSettings;
  outputLanguage: OutputLanguage;
}

export type ExportProgress = { phase: "images"; done: number; total: number } | { phase: "format"; label: string };

export interface ExportTexts {
  formatFailed(label: string): string;
  partialSuccess(succeeded: string): string;
  imagesMissing(steps: string): string;
}

export interface ExportOutcome {
  status: "idle" | "completed" | "error";
  message: string;
}

/** Lets the window repaint between two long pieces of work. */
const yieldToWindow = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Renders the step pictures once, then for each format in turn asks where to
 * save, composes and has the host write the file. One format's failure never
 * stops the others; pictures that could not be read are named, so an export
 * with holes never reads as a plain success.
 */
export async function runExport(
  request: ExportRequest,
  texts: ExportTexts,
  onProgress: (progress: ExportProgress) => void = () => {},
): Promise<ExportOutcome> {
  const images = await collectStepImages(request.sessionId, request.chapters, {
    onProgress: (done, total) => onProgress({ phase: "images", done, total }),
  });
  const done: string[] = [];
  const failures: string[] = [];
  for (const format of request.formats) {
    const row = OUTPUT_FORMATS.find((f) => f.format === format);
    if (!row) continue;
    try {
      const path = await saveDialog({
        defaultPath: `${request.title || "document"}.${row.extension}`,
        filters: [{ name: row.filterName, extensions: [row.extension] }],
      });
      if (!path) continue;
      onProgress({ phase: "format", label: row.label });
      await yieldToWindow();
      const document = await generateDocument(format, {
        title: request.title,
        chapters: request.chapters,
        imageDataUrls: images.imageDataUrls,
        templateSettings: request.templateSettings,
        outputLanguage: request.outputLanguage,
      });
      if (!document) throw new Error(texts.formatFailed(row.label));
      await invoke("write_binary_file", { filePath: path, data: document.bytes });
      done.push(row.label);
    } catch (error) {
      // The host's own text (a write error, a refused path) says what went wrong.
      failures.push(`${row.label}: ${errorText(error) || texts.formatFailed(row.label)}`);
    }
  }

  if (done.length === 0 && failures.length === 0) return { status: "idle", message: "" };
  const problems = [...failures];
  if (done.length > 0 && images.missingSteps.length > 0) problems.push(texts.imagesMissing(images.missingSteps.join(", ")));
  if (problems.length === 0) return { status: "completed", message: "" };
  const message = done.length > 0 ? `${problems.join("\n")}\n\n${texts.partialSuccess(done.join(", "))}` : problems.join("\n");
  return { status: "error", message };
}
