import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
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

/** The document's properties as pdfinfo names them ("Title", "Author", "Creator", "Producer" …). */
export function pdfProperties(path: string): Record<string, string> {
  const text = execFileSync("pdfinfo", [path], { encoding: "utf8" });
  return Object.fromEntries([...text.matchAll(/^(\w[\w ]*?):\s+(.*)$/gm)].map((m) => [m[1], m[2]]));
}

/** The fonts pdffonts lists, by name, with whether each is embedded. */
export function pdfFontList(path: string): { name: string; embedded: boolean }[] {
  // Two heading lines, then one line a font: name, type, encoding, then the emb, sub, uni and object columns.
  return pdfFonts(path)
    .split("\n")
    .slice(2)
    .filter((line) => line.trim())
    .map((line) => {
      const columns = line.trim().split(/\s+/);
      return { name: columns[0], embedded: columns[columns.length - 5] === "yes" };
    });
}

export function pdfFonts(path: string): string {
  return execFileSync("pdffonts", [path], { encoding: "utf8" });
}

/** The text of one page (from 1), or of all pages. */
export function pdfText(path: string, page?: number): string {
  const range = page === undefined ? [] : ["-f", String(page), "-l", String(page)];
  return execFileSync("pdftotext", ["-layout", ...range, path, "-"], { encoding: "utf8" });
}

/**
 * The text in the order it is drawn, each word in a right-to-left script as
 * written: poppler gives such a word back reversed between embedding marks,
 * as a reader would of a word drawn from right to left.
 */
export function pdfDrawnText(path: string): string {
  const raw = execFileSync("pdftotext", ["-raw", path, "-"], { encoding: "utf8" });
  return raw.replace(/\u202B([^\u202C]*)\u202C/g, (_, word: string) => [...word].reverse().join(""));
}

/** The text poppler finds inside an area of each page (points from the top left), the pages' texts in order. */
export function pdfTextInArea(path: string, area: { x: number; y: number; w: number; h: number }): string[] {
  const { pages } = pdfInfo(path);
  // poppler takes whole points.
  const crop = ["-x", area.x, "-y", area.y, "-W", area.w, "-H", area.h].map((v) => String(typeof v === "number" ? Math.round(v) : v));
  return Array.from({ length: pages }, (_, i) =>
    execFileSync("pdftotext", [...crop, "-f", String(i + 1), "-l", String(i + 1), path, "-"], { encoding: "utf8", maxBuffer: 64 << 20 }),
  );
}

export interface SlideShape {
  /** "picture", or the geometry of a shape: "rect" for a text box, "line". */
  kind: string;
  /** The frame in inches from the slide's top left. */
  x: number;
  y: number;
  w: number;
  h: number;
  text: string;
}

/** The shapes of each slide in the presentation's order, as read from the package's XML with Python's zipfile. */
export function slideShapes(path: string): SlideShape[][] {
  const script = resolve("src/output/testdata/slideShapes.py");
  const out = execFileSync("python3", [script, path], { encoding: "utf8", timeout: 60_000, maxBuffer: 64 << 20 });
  return (JSON.parse(out) as { slides: { shapes: SlideShape[] }[] }).slides.map((slide) => slide.shapes);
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

export async function zipBytes(path: string, entry: string): Promise<Uint8Array> {
  const file = (await JSZip.loadAsync(readFileSync(path))).file(entry);
  if (!file) throw new Error(`${entry} is not in ${path}`);
  return file.async("uint8array");
}

export async function zipEntries(path: string): Promise<string[]> {
  return Object.keys((await JSZip.loadAsync(readFileSync(path))).files);
}

/**
 * How many pixel rows of a page, rendered by poppler at `dpi`, hold a run of
 * strongly coloured pixels at least `minWidth` wide: the height at which a
 * colourful picture shows, where text and lines are black or grey.
 */
export function colourfulRows(pdfPath: string, page: number, dpi: number, minWidth: number): number {
  const out = join(mkdtempSync(join(tmpdir(), "qv-render-")), "page");
  execFileSync("pdftoppm", ["-r", String(dpi), "-f", String(page), "-l", String(page), "-singlefile", pdfPath, out]);
  const ppm = readFileSync(`${out}.ppm`);
  // P6 header: magic, width, height, maximum value, each followed by one whitespace.
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 64).toString("latin1"))!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  let rows = 0;
  for (let y = 0, at = header[0].length; y < height; y++) {
    let coloured = 0;
    for (let x = 0; x < width; x++, at += 3) {
      const [r, g, b] = [ppm[at], ppm[at + 1], ppm[at + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 80) coloured += 1;
    }
    if (coloured >= minWidth) rows += 1;
  }
  return rows;
}

/** A word as poppler places it on its page, in points from the page's top left corner. */
export interface PdfWord {
  page: number;
  text: string;
  xMin: number;
  yMin: number;
  xMax: number;
  yMax: number;
}

/** Every word of the document with its box, and each page's size. */
export function pdfWords(path: string): { pages: { width: number; height: number }[]; words: PdfWord[] } {
  const html = execFileSync("pdftotext", ["-bbox", path, "-"], { encoding: "utf8", maxBuffer: 1 << 28 });
  const pages: { width: number; height: number }[] = [];
  const words: PdfWord[] = [];
  for (const line of html.split("\n")) {
    const page = /<page width="([\d.]+)" height="([\d.]+)"/.exec(line);
    if (page) pages.push({ width: Number(page[1]), height: Number(page[2]) });
    const word = /<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">(.*)<\/word>/.exec(line);
    if (word) {
      const [xMin, yMin, xMax, yMax] = word.slice(1, 5).map(Number);
      words.push({ page: pages.length, text: word[5], xMin, yMin, xMax, yMax });
    }
  }
  return { pages, words };
}

/**
 * The strongly coloured pixels of a page rendered at 72 dpi (one pixel a
 * point), where pictures and logos show and text, black or grey, does not:
 * the box they span, and how many of them lie inside any of the given boxes.
 */
export function colouredPixels(pdfPath: string, page: number, boxes: readonly PdfWord[]) {
  const out = join(mkdtempSync(join(tmpdir(), "qv-render-")), "page");
  execFileSync("pdftoppm", ["-r", "72", "-f", String(page), "-l", String(page), "-singlefile", pdfPath, out]);
  const ppm = readFileSync(`${out}.ppm`);
  const header = /^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(ppm.subarray(0, 64).toString("latin1"))!;
  const [width, height] = [Number(header[1]), Number(header[2])];
  const strong = (r: number, g: number, b: number) => Math.max(r, g, b) - Math.min(r, g, b) > 80;
  // The boxes less a pixel at each edge, where antialiasing meets a neighbour.
  const covered = new Uint8Array(width * height);
  for (const b of boxes) {
    for (let y = Math.max(0, Math.ceil(b.yMin + 1)); y < Math.min(height, b.yMax - 1); y++) {
      covered.fill(1, y * width + Math.max(0, Math.ceil(b.xMin + 1)), y * width + Math.max(0, Math.min(width, Math.floor(b.xMax - 1))));
    }
  }
  const span = { xMin: Infinity, yMin: Infinity, xMax: -Infinity, yMax: -Infinity };
  let underBoxes = 0;
  for (let y = 0, at = header[0].length; y < height; y++) {
    for (let x = 0; x < width; x++, at += 3) {
      const [r, g, b] = [ppm[at], ppm[at + 1], ppm[at + 2]];
      if (!strong(r, g, b)) continue;
      // A divider, one or two pixels high, is no picture.
      const [one, two] = [at + width * 3, at + 2 * width * 3];
      if (y + 2 >= height || !strong(ppm[one], ppm[one + 1], ppm[one + 2]) || !strong(ppm[two], ppm[two + 1], ppm[two + 2])) continue;
      span.xMin = Math.min(span.xMin, x);
      span.xMax = Math.max(span.xMax, x + 1);
      span.yMin = Math.min(span.yMin, y);
      span.yMax = Math.max(span.yMax, y + 1);
      underBoxes += covered[y * width + x];
    }
  }
  return { span, underBoxes };
}
