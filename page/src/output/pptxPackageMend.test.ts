import JSZip from "jszip";
import PptxGenJS from "pptxgenjs";
import { describe, expect, it } from "vitest";
import { documentProperties } from "./documentProperties";
import { mendPptxPackage } from "./pptxPackageMend";
import { fixtureInput } from "./testdata/fixtureManual";

/** The parts of a presentation the library wrote, mended. */
async function mendedParts(build: (pptx: PptxGenJS) => void): Promise<Record<string, string>> {
  const pptx = new PptxGenJS();
  build(pptx);
  const zip = await JSZip.loadAsync((await pptx.write({ outputType: "uint8array" })) as Uint8Array);
  const written: Record<string, Uint8Array> = {};
  for (const [path, file] of Object.entries(zip.files)) if (!file.dir) written[path] = await file.async("uint8array");
  const mended = mendPptxPackage(written, documentProperties(fixtureInput()));
  return Object.fromEntries(Object.entries(mended).map(([path, bytes]) => [path, new TextDecoder().decode(bytes)]));
}

const paragraphOf = (xml: string, word: string) => /<a:p>(?:(?!<\/a:p>)[\s\S])*<\/a:p>/g.exec(xml.slice(xml.lastIndexOf("<a:p>", xml.indexOf(word))))![0];
const shape = (xml: string) => xml.replace(/<a:rPr\b[^>]*?(?:\/>|>(?:(?!<\/a:rPr>)[\s\S])*<\/a:rPr>)/g, "").replace(/<a:pPr\b[^>]*?(?:\/>|>(?:(?!<\/a:pPr>)[\s\S])*<\/a:pPr>)/g, "<pPr/>");

describe("the slides' paragraphs as PowerPoint reads them", () => {
  it("keeps one paragraph property element, the first, in a paragraph of several runs", async () => {
    const parts = await mendedParts((pptx) =>
      pptx.addSlide().addText([{ text: "Label: ", options: { bold: true } }, { text: "first", options: { breakLine: true } }, { text: "next" }], { x: 0, y: 0, w: 4, h: 1 }),
    );
    expect(shape(paragraphOf(parts["ppt/slides/slide1.xml"], "Label"))).toBe(
      '<a:p><pPr/><a:r><a:t>Label: </a:t></a:r><a:r><a:t>first</a:t></a:r><a:endParaRPr lang="en-US" dirty="0"/></a:p>',
    );
  });

  it("writes a blank line as two breaks in a row, without an empty run between", async () => {
    const parts = await mendedParts((pptx) =>
      pptx.addSlide().addText([{ text: "alpha" }, { text: "", options: { softBreakBefore: true } }, { text: "omega", options: { softBreakBefore: true } }], { x: 0, y: 0, w: 4, h: 1 }),
    );
    expect(shape(paragraphOf(parts["ppt/slides/slide1.xml"], "alpha"))).toBe(
      '<a:p><pPr/><a:r><a:t>alpha</a:t></a:r><a:br/><a:br/><a:r><a:t>omega</a:t></a:r><a:endParaRPr lang="en-US" dirty="0"/></a:p>',
    );
  });

  it("breaks a speaker note's lines within its paragraph", async () => {
    const parts = await mendedParts((pptx) => pptx.addSlide().addNotes("first\nsecond\r\nthird"));
    expect(shape(paragraphOf(parts["ppt/notesSlides/notesSlide1.xml"], "first"))).toBe(
      '<a:p><a:r><a:t>first</a:t></a:r><a:br/><a:r><a:t>second</a:t></a:r><a:br/><a:r><a:t>third</a:t></a:r><a:endParaRPr lang="ja-JP" dirty="0"/></a:p>',
    );
  });

  it("lists the notes master before the slides in the presentation", async () => {
    const xml = (await mendedParts((pptx) => pptx.addSlide()))["ppt/presentation.xml"];
    expect(xml.indexOf("<p:sldMasterIdLst>")).toBeLessThan(xml.indexOf("<p:notesMasterIdLst>"));
    expect(xml.indexOf("</p:notesMasterIdLst>")).toBeLessThan(xml.indexOf("<p:sldIdLst>"));
  });
});
