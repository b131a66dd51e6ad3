import type { DocumentProperties } from "./documentProperties";
import { addCoreLanguage, editedParts, editPart, mendContentTypes, packedParts, type PackageParts } from "./packageParts";
import { xmlAttribute } from "./xmlText";

// The Word library has no place for the document's language among the core
// properties, names no program in the extended ones and declares content
// types for kinds of file the package does not hold; all of it is put right
// here, after the library packed the document. Its tracker names no repair
// trigger of Word in what this composer writes with the release in use.

/** The package with the document's language and this application named as its maker. */
export function mendDocxPackage(written: PackageParts, properties: DocumentProperties): PackageParts {
  const parts = editedParts(written);
  addCoreLanguage(parts, xmlAttribute(properties.language.tag));
  // The library writes the extended properties empty. No AppVersion: Word
  // reads it as its own "major.minor" of four digits, and a file with any
  // other value as unreadable.
  const application = `<Application>${xmlAttribute(properties.application)}</Application>`;
  editPart(parts, "docProps/app.xml", (xml) =>
    xml.includes("<Application>")
      ? xml
      : xml.replace(/<Properties([^>]*?)\s*\/>/, "<Properties$1></Properties>").replace("</Properties>", `${application}</Properties>`),
  );
  mendContentTypes(parts);
  return packedParts(parts);
}
