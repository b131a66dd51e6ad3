import type { OutputLanguage } from "@/model/settings";

/**
 * The bundled Noto Sans faces, one per East Asian script: Japanese (which
 * also serves the Latin-script languages), Simplified Chinese and Korean.
 * No one face holds the characters of all nine output languages: the
 * Japanese one has no Hangul and lacks many simplified Han forms.
 */
export const PDF_FACES = ["jp", "sc", "kr"] as const;
export type PdfFace = (typeof PDF_FACES)[number];

/** The library's font family of each face, named after its files. */
export const PDF_FAMILY: Record<PdfFace, string> = { jp: "NotoSansJP", sc: "NotoSansSC", kr: "NotoSansKR" };

/**
 * The faces in the order a document of the language takes them: each
 * character prints in the first that has it, so a language's own glyph
 * forms win where the faces share a character (a Han character in a
 * Chinese manual prints in its Chinese form, in a Japanese one in its
 * Japanese form).
 */
export function faceOrder(language: OutputLanguage | undefined): readonly PdfFace[] {
  if (language === "zh") return ["sc", "jp", "kr"];
  // Han text in a Korean manual is most likely Chinese.
  if (language === "ko") return ["kr", "sc", "jp"];
  return ["jp", "sc", "kr"];
}
