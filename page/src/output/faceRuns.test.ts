import { describe, expect, it } from "vitest";
import { type FaceRun, faceRuns } from "./faceRuns";
import { FACE_COVERAGE_RUNS } from "./pdfFaceCoverage";
import { faceOrder } from "./pdfFaces";
// @ts-expect-error: a plain script of the tests, without types
import { coverageRuns } from "./testdata/faceCoverage.mjs";

describe("faceRuns", () => {
  const ja = faceOrder("ja");
  const zh = faceOrder("zh");
  const ko = faceOrder("ko");
  it.each<[string, string, readonly ("jp" | "sc" | "kr")[], FaceRun[]]>([
    ["plain ASCII in a Japanese manual", "Click OK", ja, [{ text: "Click OK", face: "jp" }]],
    ["the same in a Chinese one", "Click OK", zh, [{ text: "Click OK", face: "sc" }]],
    ["an empty text", "", ko, [{ text: "", face: "kr" }]],
    ["Japanese with accents", "設定をé変更", ja, [{ text: "設定をé変更", face: "jp" }]],
    [
      "a Korean product name in a Japanese manual, the spaces with it",
      "製品 갤럭시 탭 の設定",
      ja,
      [
        { text: "製品 ", face: "jp" },
        { text: "갤럭시 탭 ", face: "kr" },
        { text: "の設定", face: "jp" },
      ],
    ],
    ["simplified Han the Japanese face lacks", "操作步骤", ja, [{ text: "操作步", face: "jp" }, { text: "骤", face: "sc" }]],
    ["the same label in a Chinese manual", "操作步骤", zh, [{ text: "操作步骤", face: "sc" }]],
    ["Chinese in a Korean manual prints in its Chinese form", "설정 设置", ko, [{ text: "설정 ", face: "kr" }, { text: "设置", face: "sc" }]],
    [
      "a Han word in a Korean manual keeps to one face; Han after Hangul starts in the Korean face",
      "中文名 设置 한 名",
      ko,
      [
        { text: "中文名 ", face: "kr" },
        { text: "设置 ", face: "sc" },
        { text: "한 名", face: "kr" },
      ],
    ],
    ["Hangul in a Chinese manual", "三星삼성", zh, [{ text: "三星", face: "sc" }, { text: "삼성", face: "kr" }]],
    // No face has them: they stay with the text around them and print as boxes.
    ["an emoji and Thai", "OK 😀 ไทย", ja, [{ text: "OK 😀 ไทย", face: "jp" }]],
    ["an emoji after Hangul stays in the Korean run", "한😀", ja, [{ text: "한😀", face: "kr" }]],
    ["a combining mark stays on its letter", "한\u0301a", ja, [{ text: "한\u0301", face: "kr" }, { text: "a", face: "jp" }]],
    ["a break opportunity stays in its run", "갤럭\u200B시", ja, [{ text: "갤럭\u200B시", face: "kr" }]],
  ])("%s", (_, text, order, runs) => {
    expect(faceRuns(text, order)).toEqual(runs);
    expect(runs.map((run) => run.text).join("")).toBe(text);
  });
});

describe("the coverage table", () => {
  // Reads the three large font files: a few seconds on a busy machine.
  it("is the one the bundled font files give (node src/output/testdata/faceCoverage.mjs writes it)", { timeout: 60_000 }, () => {
    expect(coverageRuns() === FACE_COVERAGE_RUNS).toBe(true);
  });
});
