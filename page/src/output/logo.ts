import { invoke } from "@/bridge";
import type { TemplateSettings } from "@/model/settings";
import { readLogoHeader } from "./logoImage";
import { decodeRasterLogo, drawSvgLogo, type PngLogo } from "./logoScale";
import { normalizeTemplate } from "./normalizeTemplate";
import { Cancelled, runOffThread } from "./workerClient";

export type { PngLogo } from "./logoScale";

/** More than any logo needs; a larger file is not read at all. */
export const LOGO_MAX_BYTES = 32 * 1024 * 1024;

export interface LogoOutcome {
  /** The checked logo, scaled to what the layouts draw. */
  image?: PngLogo;
  /** A logo was set but could not be used, so every document goes without it. */
  leftOut: boolean;
}

/**
 * Reads the template's logo once, checks that its bytes are the image they
 * claim to be, and scales it to the widest the layouts draw it, away from the
 * window's thread. A file that is no usable image is left out of every format
 * alike; cancelling passes through.
 */
export async function loadLogo(path: string | undefined, signal?: AbortSignal): Promise<LogoOutcome> {
  if (!path) return { leftOut: false };
  try {
    const bytes = await invoke("read_file_binary", { filePath: path, maxBytes: LOGO_MAX_BYTES });
    const header = readLogoHeader(bytes);
    if (!header) throw new Error("the file is no image a logo can be");
    const image =
      header.type === "image/svg+xml"
        ? await drawSvgLogo(bytes)
        : await runOffThread({ kind: "logo", bytes, header }, () => decodeRasterLogo(bytes, header), signal);
    return { image, leftOut: false };
  } catch (error) {
    if (error instanceof Cancelled) throw error;
    console.warn("ロゴ画像の読み込みに失敗しました:", error);
    return { leftOut: true };
  }
}

/** The logo a stored template names, read as `loadLogo` reads it; a template stored without one has none. */
export function loadTemplateLogo(template: TemplateSettings, signal?: AbortSignal): Promise<LogoOutcome> {
  return loadLogo(normalizeTemplate(template).logoPath, signal);
}

// The template editor's thumbnail and its preview ask for the same logo at
// the same moment; they share one read.
const reading = new Map<string, Promise<string | undefined>>();

/** The checked and scaled logo as a PNG data URL, or undefined when there is none or it cannot be used. */
export function loadLogoDataUrl(path: string | undefined): Promise<string | undefined> {
  if (!path) return Promise.resolve(undefined);
  let pending = reading.get(path);
  if (!pending) {
    pending = loadLogo(path)
      .then((outcome) => outcome.image?.dataUrl)
      .finally(() => reading.delete(path));
    reading.set(path, pending);
  }
  return pending;
}
