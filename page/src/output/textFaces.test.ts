import { describe, expect, it } from "vitest";
import { faceOrder } from "./pdfFaces";
import { withTextFaces } from "./textFaces";

describe("withTextFaces", () => {
  const definition = {
    defaultStyle: { font: "NotoSansJP" },
    images: { img: new Uint8Array([1]) },
    content: [
      "갤럭시",
      { text: "設定 갤럭시", fontSize: 20, margin: [0, 0, 0, 8] },
      { text: [{ text: "目的: ", bold: true }, { text: "骤", color: "#333" }], margin: [0, 0, 0, 8] },
      { ul: [{ text: "Click OK" }, "한"] },
      { columns: [{ stack: [{ image: "img", width: 10 }, { text: "Plain" }] }] },
      { canvas: [{ type: "line", x1: 0 }] },
    ],
    header: (page: number, pages: number) => ({ text: `ヘッダー ${page} / ${pages}` }),
    footer: () => ({ text: "푸터" }),
  };

  it("cuts the texts where the face changes, each run keeping its style, and names the faces used", () => {
    const { definition: faced, faces } = withTextFaces(definition, faceOrder("ja"));
    expect(faced.content).toEqual([
      { text: [{ text: "갤럭시", font: "NotoSansKR" }] },
      { text: ["設定 ", { text: "갤럭시", font: "NotoSansKR" }], fontSize: 20, margin: [0, 0, 0, 8] },
      { text: [{ text: "目的: ", bold: true }, { text: "骤", color: "#333", font: "NotoSansSC" }], margin: [0, 0, 0, 8] },
      { ul: [{ text: "Click OK" }, { text: [{ text: "한", font: "NotoSansKR" }] }] },
      definition.content[4],
      definition.content[5],
    ]);
    expect(faced.images).toBe(definition.images);
    expect((faced.header as typeof definition.header)(2, 3)).toEqual({ text: "ヘッダー 2 / 3" });
    expect((faced.footer as typeof definition.footer)()).toEqual({ text: [{ text: "푸터", font: "NotoSansKR" }] });
    // The footer's Korean counts: its face must be there before the layout asks for it.
    expect([...faces].sort()).toEqual(["jp", "kr", "sc"]);
  });

  it("leaves a manual its own face covers as it is and needs no other face", () => {
    const plain = { content: [{ text: "操作手順", bold: true }, "Click OK"], header: undefined };
    const { definition: faced, faces } = withTextFaces(plain, faceOrder("zh"));
    expect(faced.content).toEqual(plain.content);
    expect("header" in faced).toBe(false);
    expect([...faces]).toEqual(["sc"]);
  });
});
