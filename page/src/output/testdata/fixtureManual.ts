import { readFileSync } from "node:fs";
import { defaultSettings, type TemplateSettings } from "@/model/settings";
import type { Chapter, Step } from "@/model/manual";
import type { ComposerInput } from "../composerInput";
import { pictureOfPng } from "../stepPicture";

import { resolve } from "node:path";

// Tests run from the page folder.
export const fixturePath = (name: string) => resolve("src/output/testdata", name);
export const pngBytes = (name: string) => new Uint8Array(readFileSync(fixturePath(name)));

export function step(stepTitle: string, imageId: string, extra: Partial<Step> = {}): Step {
  return {
    id: stepTitle,
    stepTitle,
    goal: "",
    actions: [],
    notes: [],
    imageId,
    imageTime: "00:00",
    isManual: false,
    candidateImageIds: [],
    annotations: [],
    ...extra,
  };
}

/** Three chapters in Japanese and English, one of them empty, every kind of annotation and a crop. */
export function fixtureChapters(): Chapter[] {
  return [
    {
      id: "c1",
      chapterTitle: "第1章 ログイン",
      chapterGoal: "",
      steps: [
        step("手順1: アプリを起動する", "img_0001", {
          goal: "アプリの起動方法を理解する",
          actions: ["アイコンをダブルクリックする", "   ", "  Wait for the splash screen  "],
          notes: ["初回は時間がかかります"],
          cropRect: { x: 0.1, y: 0.1, width: 0.5, height: 0.8 },
          annotations: [
            { id: "a1", type: "rect", x: 10, y: 10, width: 50, height: 30, color: "#FF0000" },
            { id: "a2", type: "arrow", x: 0, y: 0, endX: 40, endY: 40, color: "#FF0000" },
            { id: "a3", type: "blur", x: 60, y: 60, width: 20, height: 20 },
            { id: "a4", type: "highlight", x: 5, y: 5, width: 30, height: 10, color: "#FFCC00" },
            { id: "a5", type: "callout", x: 80, y: 20, number: 1, color: "#FF0000" },
            { id: "a6", type: "text", x: 20, y: 90, text: "ここ", color: "#FF0000", fontSize: 16, fontFamily: "メイリオ" },
          ] as Step["annotations"],
        }),
        step("Step 2: Sign in", "img_0002", { goal: "Sign in with e-mail", actions: ["Type the address"], notes: ["  "] }),
      ],
    },
    { id: "c2", chapterTitle: "Chapter 2: Empty", chapterGoal: "", steps: [] },
    {
      id: "c3",
      chapterTitle: "第3章 設定",
      chapterGoal: "",
      steps: [step("手順3: 設定を開く", "", { notes: ["歯車のアイコン"] })],
    },
  ];
}

export function fixtureTemplate(part: Partial<TemplateSettings> = {}): TemplateSettings {
  return { ...defaultSettings().template, ...part };
}

export function fixtureInput(part: Partial<ComposerInput> = {}): ComposerInput {
  return {
    title: "操作マニュアル Sample",
    chapters: fixtureChapters(),
    images: { img_0001: pictureOfPng(pngBytes("tall.png"))!, img_0002: pictureOfPng(pngBytes("wide.png"))! },
    templateSettings: fixtureTemplate(),
    outputLanguage: "ja",
    ...part,
  };
}
