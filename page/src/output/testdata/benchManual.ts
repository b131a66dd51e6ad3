import { Document, ImageRun, Packer, Paragraph, TextRun } from "docx";
import PptxGenJS from "pptxgenjs";
import { defaultSettings } from "@/model/settings";
import type { Chapter } from "@/model/manual";
import type { ComposerInput } from "../composerInput";
import { PDF_FAMILY } from "../pdfFaces";
import { ensurePdfFonts, loadPdfMake } from "../pdfLibrary";
import { pictureOfPng } from "../stepPicture";
import { step } from "./fixtureManual";

// The manual the export benchmarks compose: one distinct screenshot a step,
// in chapters of ten, and the same content handed to each bare library, the
// floor a composer is measured against.

export const BENCH_STEPS = 100;
export const benchImageId = (n: number) => `img_${String(n + 1).padStart(4, "0")}`;

export function benchChapters(steps = BENCH_STEPS): Chapter[] {
  return Array.from({ length: Math.ceil(steps / 10) }, (_, c) => ({
    id: `c${c}`,
    chapterTitle: `第${c + 1}章 操作`,
    chapterGoal: "",
    steps: Array.from({ length: Math.min(10, steps - c * 10) }, (_, s) =>
      step(`手順${c * 10 + s + 1}: ボタンを押す`, benchImageId(c * 10 + s), {
        goal: "画面の使い方を理解する",
        actions: ["メニューを開く", "項目を選ぶ", "Click OK"],
        notes: ["設定は後で変更できます"],
      }),
    ),
  }));
}

/** The composers' input: the pictures by the steps' image ids, in step order. */
export function benchInput(pictures: readonly Uint8Array[]): ComposerInput {
  const chapters = benchChapters(pictures.length);
  const images = Object.fromEntries(chapters.flatMap((c) => c.steps).map((s, i) => [s.imageId, pictureOfPng(pictures[i])!]));
  return { title: "ベンチマーク", chapters, images, templateSettings: defaultSettings().template, outputLanguage: "ja" };
}

const stepsOf = (input: ComposerInput) => input.chapters.flatMap((c) => c.steps);

/**
 * The bare PDF library's document definition, without its image table: plain
 * data, so that the same definition can be composed in Node and in a bare web
 * view.
 */
export function barePdfDefinition(input: ComposerInput) {
  const content = stepsOf(input).flatMap((s, i) => [
    // Bold, as the composer's headings are: the library then embeds the bold face too.
    { text: s.stepTitle, fontSize: 16, bold: true, ...(i > 0 ? { pageBreak: "before" } : {}) },
    { image: s.imageId, width: 453 },
    { text: s.goal },
    { ul: [...s.actions] },
    { ul: [...s.notes] },
  ]);
  return { content, defaultStyle: { font: PDF_FAMILY.jp } };
}

/** The documents as each library makes them when used directly: a title, the picture and the texts per step. */
export const bareLibraries = {
  async pdf(input: ComposerInput): Promise<Uint8Array> {
    await ensurePdfFonts();
    const pdfMake = await loadPdfMake();
    const images = Object.fromEntries(Object.entries(input.images).map(([id, picture]) => [id, picture.bytes!]));
    const buffer = await pdfMake.createPdf({ ...barePdfDefinition(input), images }).getBuffer();
    return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  },
  async docx(input: ComposerInput): Promise<Uint8Array> {
    const children = stepsOf(input).flatMap((s) => [
      new Paragraph({ pageBreakBefore: true, children: [new TextRun(s.stepTitle)] }),
      new Paragraph({ children: [new ImageRun({ type: "png", data: input.images[s.imageId].bytes!, transformation: { width: 604, height: 340 } })] }),
      new Paragraph({ children: [new TextRun(s.goal)] }),
      ...[...s.actions, ...s.notes].map((text) => new Paragraph({ bullet: { level: 0 }, children: [new TextRun(text)] })),
    ]);
    return new Uint8Array(await Packer.toArrayBuffer(new Document({ sections: [{ children }] })));
  },
  async pptx(input: ComposerInput): Promise<Uint8Array> {
    const pptx = new PptxGenJS();
    pptx.layout = "LAYOUT_16x9";
    for (const s of stepsOf(input)) {
      const slide = pptx.addSlide();
      slide.addText(s.stepTitle, { x: 0.3, y: 0.15, w: 9.4, h: 0.4 });
      const data = `data:image/png;base64,${Buffer.from(input.images[s.imageId].bytes!).toString("base64")}`;
      slide.addImage({ data, x: 0.3, y: 0.6, w: 5.7, h: 3.2 });
      slide.addText([s.goal, ...s.actions, ...s.notes].map((text) => ({ text, options: { breakLine: true } })), { x: 6.2, y: 0.6, w: 3.5, h: 4.5 });
    }
    return (await pptx.write({ outputType: "uint8array" })) as Uint8Array;
  },
};
