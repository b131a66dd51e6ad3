import type { OutputLanguage, TemplateSettings } from "@/model/settings";
import { getAppVersion } from "@/services/appVersion";
import { errorText } from "@/services/errorText";
import { invoke, saveDialog } from "@/bridge";
import type { Chapter } from "@/model/manual";
import { suggestedFileName } from "@/model/fileName";
import { type DocumentFormat, OUTPUT_FORMATS } from "./formats";
import { generateDocument, prepareDocument } from "./generateDocument";
import { loadTemplateLogo } from "./logo";
import { markPhase } from "./phaseMarks";
import { collectExportPictures, releaseExportPictures, type StepImages } from "./stepImages";
import { Cancelled } from "./workerClient";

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
  logoLeftOut(): string;
}

export interface ExportOutcome {
  status: "idle" | "completed" | "error";
  message: string;
}

/** The version the documents name as their maker; the page's own stands in when the host does not answer. */
async function hostVersion(): Promise<string | undefined> {
  try {
    return await getAppVersion();
  } catch {
    return undefined;
  }
}

/** Lets the window repaint between two long pieces of work. */
const yieldToWindow = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Renders the step pictures and reads the logo once, then for each format in
 * turn asks where to save, composes and has the host write the file. One
 * format's failure never stops the others; pictures that could not be read
 * and a logo left out are named, so an export with holes never reads as a
 * plain success. Cancelling (the signal) stops at once and writes nothing
 * more: a file is only ever written whole, after its composing finished.
 */
export async function runExport(
  request: ExportRequest,
  texts: ExportTexts,
  onProgress: (progress: ExportProgress) => void = () => {},
  signal?: AbortSignal,
): Promise<ExportOutcome> {
  try {
    return await exportFormats(request, texts, onProgress, signal);
  } catch (error) {
    if (error instanceof Cancelled) return { status: "idle", message: "" };
    throw error;
  }
}

async function exportFormats(
  request: ExportRequest,
  texts: ExportTexts,
  onProgress: (progress: ExportProgress) => void,
  signal: AbortSignal | undefined,
): Promise<ExportOutcome> {
  // The composers get ready while the pictures are read and the user picks where to save.
  for (const format of request.formats) prepareDocument(format, request.outputLanguage);
  const collecting = performance.now();
  const collected = await collectExportPictures(request.sessionId, request.chapters, {
    onProgress: (done, total) => onProgress({ phase: "images", done, total }),
    signal,
  });
  markPhase("export:images", collecting);
  try {
    return await writeFormats(request, texts, onProgress, signal, collected);
  } finally {
    await releaseExportPictures(collected.heldTokens);
  }
}

async function writeFormats(
  request: ExportRequest,
  texts: ExportTexts,
  onProgress: (progress: ExportProgress) => void,
  signal: AbortSignal | undefined,
  collected: StepImages,
): Promise<ExportOutcome> {
  const stopIfCancelled = () => {
    if (signal?.aborted) throw new Cancelled();
  };
  stopIfCancelled();
  const logo = await loadTemplateLogo(request.templateSettings, signal);
  const appVersion = await hostVersion();
  const done: string[] = [];
  const failures: string[] = [];
  for (const format of request.formats) {
    const row = OUTPUT_FORMATS.find((f) => f.format === format);
    if (!row) continue;
    if (collected.holdRefused) {
      // A drawing the host could not take would be missing from every format.
      failures.push(`${row.label}: ${collected.holdRefused}`);
      continue;
    }
    try {
      const path = await saveDialog({
        defaultPath: suggestedFileName(request.title, row.extension),
        filters: [{ name: row.filterName, extensions: [row.extension] }],
      });
      stopIfCancelled();
      if (!path) continue;
      onProgress({ phase: "format", label: row.label });
      await yieldToWindow();
      const composing = performance.now();
      const document = await generateDocument(format, {
        title: request.title,
        chapters: request.chapters,
        images: collected.images,
        templateSettings: request.templateSettings,
        outputLanguage: request.outputLanguage,
        appVersion,
      }, { logo, signal });
      stopIfCancelled();
      if (!document) throw new Error(texts.formatFailed(row.label));
      markPhase(`export:compose ${format}`, composing);
      const writing = performance.now();
      // The host reads the pictures the page left out and puts them in.
      await invoke("write_export_document", { filePath: path, format, data: document.bytes, pictures: document.pictures });
      markPhase(`export:write ${format}`, writing);
      done.push(row.label);
    } catch (error) {
      if (error instanceof Cancelled) throw error;
      // The host's own text (a write error, a refused path) says what went wrong.
      failures.push(`${row.label}: ${errorText(error) || texts.formatFailed(row.label)}`);
    }
  }

  if (done.length === 0 && failures.length === 0) return { status: "idle", message: "" };
  const problems = [...failures];
  if (done.length > 0 && collected.missingSteps.length > 0) problems.push(texts.imagesMissing(collected.missingSteps.join(", ")));
  if (done.length > 0 && logo.leftOut) problems.push(texts.logoLeftOut());
  if (problems.length === 0) return { status: "completed", message: "" };
  const message = done.length > 0 ? `${problems.join("\n")}\n\n${texts.partialSuccess(done.join(", "))}` : problems.join("\n");
  return { status: "error", message };
}
