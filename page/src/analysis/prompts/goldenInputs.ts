import type { AnalysisResult } from "@/model/manual";

// What the golden prompt files were made from: a transcript of several lines
// with the characters a careless fill would escape or take for slots, and a
// manual as normalisation makes it, one step with the optional members and
// one without.
export const GOLDEN_TRANSCRIPT = 'まず「設定」を開きます。\n{"key": `value`} と $& {{language}} は\\そのまま';

export const GOLDEN_MANUAL: AnalysisResult = {
  title: "経費精算の手順",
  chapters: [
    {
      id: "0b7a1f62-4d0e-4c47-9a53-2f8e2f0c9a11",
      chapterTitle: "ログイン",
      chapterGoal: "",
      steps: [
        {
          id: "5c1e0d2a-8f3b-4e6a-b1c4-7d9e2a3f4b5c",
          stepTitle: "メールアドレスを入力",
          goal: "ログイン画面で \"ID\" を入れる",
          actions: ["メール欄をクリック", "アドレスを入力\tする"],
          notes: [],
          imageId: "img_0001",
          imageTime: "00:05",
          isManual: false,
          candidateImageIds: [],
          annotations: [],
          uiElementType: "input",
          targetDescription: "画面中央のメール欄",
        },
        {
          id: "9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b",
          stepTitle: "ステップ 2",
          goal: "",
          actions: [],
          notes: ["C:\\temp は使わない"],
          imageId: "img_0002",
          imageTime: "00:00",
          isManual: false,
          candidateImageIds: [],
          annotations: [],
        },
      ],
    },
  ],
};
