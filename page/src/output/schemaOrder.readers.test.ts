import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import JSZip from "jszip";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { pngDataUrl, pngSize } from "@/model/imageGeometry";
import { generateDocument } from "./generateDocument";
import { fixtureInput, fixturePath, pngBytes } from "./testdata/fixtureManual";
import { extremeTemplates, longChapters } from "./testdata/templateExtremes";
import * as readers from "./testdata/readers";

vi.mock("@/bridge", () => ({
  invoke: async (command: string, args: { filePath: string }) => {
    if (command !== "read_file_binary") throw new Error(`unexpected ${command}`);
    return new Uint8Array(readFileSync(args.filePath));
  },
}));

// Word and PowerPoint repair a file whose elements stand in another order
// than the schema's, though LibreOffice reads it as it is: every part of
// every package is walked against the schema's content models.

/** The schema violations in the packages, one line for each kind of fault and part. */
function schemaViolations(paths: string[]): string[] {
  const out = execFileSync("python3", [fixturePath("schemaOrder.py"), ...paths], { encoding: "utf8", timeout: 120_000 });
  return JSON.parse(out) as string[];
}

const manuals = [
  ["fixture", fixtureInput().chapters],
  ["long", longChapters()],
] as const;
const files: string[] = [];
// The logo as the export hands it over: decoding it needs the window's image decoder.
const logoBytes = pngBytes("logo.png");
const logo = { image: { dataUrl: pngDataUrl(logoBytes), size: pngSize(logoBytes)! }, leftOut: false };

beforeAll(async () => {
  const folder = readers.scratchFolder();
  for (const { name, template } of extremeTemplates()) {
    for (const [manual, chapters] of manuals) {
      for (const format of ["docx", "pptx"] as const) {
        const input = fixtureInput({ chapters, templateSettings: template });
        const document = await generateDocument(format, input, template.logoPath ? { logo } : undefined);
        files.push(readers.writeFile(folder, `${manual}-${name.replace(/\W/g, "-")}.${format}`, document!.bytes));
      }
    }
  }
}, 300_000);

describe("every XML part against the schema's content models", { timeout: 120_000 }, () => {
  it("finds no element out of order, repeated, missing or unknown in any package the composers write", () => {
    expect(files).toHaveLength(extremeTemplates().length * manuals.length * 2);
    expect(schemaViolations(files)).toEqual([]);
  });

  it("names the faults it is there to find", async () => {
    const zip = new JSZip();
    const p = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
    zip.file(
      "ppt/slides/slide1.xml",
      `<p:sld ${p}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>` +
        `<p:sp><p:nvSpPr><p:cNvPr id="2" name=""/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>` +
        `<a:p><a:pPr/><a:r><a:t>a</a:t></a:r><a:pPr/><a:r><a:t>b</a:t></a:r></a:p></p:txBody></p:sp>` +
        `<p:sp><p:nvSpPr><p:cNvPr id="3" name=""/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/></p:txBody></p:sp>` +
        `</p:spTree></p:cSld></p:sld>`,
    );
    zip.file(
      "ppt/presentation.xml",
      `<p:presentation ${p}><p:sldMasterIdLst/><p:sldIdLst/><p:notesMasterIdLst/><p:sldSz cx="1" cy="1"/><p:notesSz cx="1" cy="1"/></p:presentation>`,
    );
    zip.file(
      "word/document.xml",
      `<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>` +
        `<w:p><w:r><w:rPr><w:sz w:val="2"/><w:b/></w:rPr><w:t>x</w:t></w:r><w:made/></w:p></w:body></w:document>`,
    );
    const path = readers.writeFile(readers.scratchFolder(), "faults.zip", await zip.generateAsync({ type: "uint8array" }));
    expect(schemaViolations([path])).toEqual([
      "ppt/presentation.xml: p:notesMasterIdLst out of order or repeated beyond its maxOccurs in p:presentation (children: p:sldMasterIdLst p:sldIdLst p:notesMasterIdLst p:sldSz p:notesSz)",
      "ppt/slides/slideN.xml: a:pPr out of order or repeated beyond its maxOccurs in a:p (children: a:pPr a:r a:pPr a:r)",
      "ppt/slides/slideN.xml: p:txBody lacks a:p (at least 1) before its end",
      "word/document.xml: no content model for w:made (under w:p)",
      "word/document.xml: w:b out of order or repeated beyond its maxOccurs in w:rPr (children: w:sz w:b)",
      "word/document.xml: w:made is no child of w:p",
    ]);
  });
});
