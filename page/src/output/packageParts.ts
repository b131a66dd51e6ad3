// The parts of a Word or PowerPoint package, as the mends after its library
// read and change them.

/** The parts of a package by their paths. */
export type PackageParts = Record<string, Uint8Array>;
export type PackageMend = (parts: PackageParts) => PackageParts;

/** Parts whose texts are decoded once and encoded again once all mends are done. */
export type EditedParts = Map<string, string | Uint8Array>;

const decoder = new TextDecoder();
const encoder = new TextEncoder();

export const CONTENT_TYPES = "[Content_Types].xml";

/** The package's parts for editing; folder entries are no parts, and are left out. */
export function editedParts(parts: PackageParts): EditedParts {
  return new Map(Object.entries(parts).filter(([path]) => !path.endsWith("/")));
}

/** The part's text changed by `change`; a part that is not there stays absent. */
export function editPart(parts: EditedParts, path: string, change: (xml: string) => string) {
  const part = parts.get(path);
  if (part !== undefined) parts.set(path, change(typeof part === "string" ? part : decoder.decode(part)));
}

export function packedParts(parts: EditedParts): PackageParts {
  const packed: PackageParts = {};
  for (const [path, part] of parts) packed[path] = typeof part === "string" ? encoder.encode(part) : part;
  return packed;
}

/**
 * Content types that name exactly the parts there are: no Override for a
 * part that is missing, no Default for a kind of file no part is, and
 * "image/jpeg" where a library wrote "image/jpg", which is no media type.
 */
export function mendContentTypes(parts: EditedParts) {
  const extensions = new Set([...parts.keys()].map((path) => path.slice(path.lastIndexOf(".") + 1).toLowerCase()));
  editPart(parts, CONTENT_TYPES, (xml) =>
    xml
      .replace(/<Override\b[^>]*\/>/g, (entry) => (parts.has(/PartName="\/([^"]+)"/.exec(entry)?.[1] ?? "") ? entry : ""))
      .replace(/<Default\b[^>]*\/>/g, (entry) => (extensions.has(/Extension="([^"]+)"/.exec(entry)?.[1].toLowerCase() ?? "") ? entry : ""))
      .replaceAll('ContentType="image/jpg"', 'ContentType="image/jpeg"'),
  );
}

/** The core properties with the document's language, which neither library has a place for. */
export function addCoreLanguage(parts: EditedParts, languageTag: string) {
  editPart(parts, "docProps/core.xml", (xml) =>
    xml.includes("<dc:language>") ? xml : xml.replace("</cp:coreProperties>", `<dc:language>${languageTag}</dc:language></cp:coreProperties>`),
  );
}
