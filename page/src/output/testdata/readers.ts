import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import JSZip from "jszip";

/** Helpers that check written documents with the readers users have: poppler and LibreOffice. */

export function scratchFolder(): string {
  return mkdtempSync(join(tmpdir(), "qv-output-"));
}

export function writeFile(folder: string, name: string, bytes: Uint8Array): string {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  return path;
}

export function pdfInfo(path: string): { pages: number; pageSize: string } {
  const text = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  return {
    pages: Number(/^Pages:\s+(\d+)/m.exec(text)?.[1]),
    pageSize: /^Page size:\s+([\d.]+ x [\d.]+)/m.exec(text)?.[1] ?? "",
  };
}

export function pdfFonts(path: string): string {
  return execFileSync("pdffonts", [path], { encoding: "utf8" });
}

/** The text of one page (from 1), or of all pages. */
export function pdfText(path: string, page?: number): string {
  const range = page === undefined ? [] : ["-f", String(page), "-l", String(page)];
  return execFileSync("pdftotext", ["-layout", ...range, path, "-"], { encoding: "utf8" });
}

/** Converts Office files to PDF with headless LibreOffice, all in one run; gives the PDF paths in order. */
export function officeToPdf(folder: string, paths: string[]): string[] {
  const profile = `file://${join(folder, "lo-profile")}`;
  execFileSync(
    "soffice",
    [`-env:UserInstallation=${profile}`, "--headless", "--convert-to", "pdf", "--outdir", join(folder, "pdf"), ...paths],
    { stdio: "pipe", timeout: 240_000 },
  );
  return paths.map((p) => join(folder, "pdf", p.slice(p.lastIndexOf("/") + 1).replace(/\.\w+$/, ".pdf")));
}

export async function zipText(path: string, entry: string): Promise<string> {
  const zip = await JSZip.loadAsync(readFileSync(path));
  const file = zip.file(entry);
  if (!file) throw new Error(`${entry} is not in ${path}`);
  return file.async("string");
}

export async function zipEntries(path: string): Promise<string[]> {
  return Object.keys((await JSZip.loadAsync(readFileSync(path))).files);
}
