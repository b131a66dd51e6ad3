import type { DocumentProperties } from "./documentProperties";
import {
  addCoreLanguage,
  CONTENT_TYPES,
  type EditedParts,
  editedParts,
  editPart,
  mendContentTypes,
  packedParts,
  type PackageParts,
} from "./packageParts";
import { textLines } from "./textBreaks";
import { xmlAttribute } from "./xmlText";

// The slide library (PptxGenJS 4.0.1, the newest release) writes packages
// that PowerPoint opens only through its repair dialog, "PowerPoint found a
// problem with content", though LibreOffice reads them without a word. Each
// mend below undoes one of the faults its tracker reports for this release,
// after the library wrote the package.

const NOTES_MASTER = "ppt/notesMasters/notesMaster1.xml";
const NOTES_MASTER_RELS = "ppt/notesMasters/_rels/notesMaster1.xml.rels";
const SLIDE_THEME = "ppt/theme/theme1.xml";
const NOTES_THEME = "ppt/theme/theme2.xml";
const THEME_TYPE = "application/vnd.openxmlformats-officedocument.theme+xml";

/**
 * The notes master in the form PowerPoint keeps after its repair: without
 * the six placeholder shapes it strips (upstream #1443), and with a theme of
 * its own, as PowerPoint writes it, rather than the slides' (upstream #1449).
 */
function notesMaster(parts: EditedParts) {
  editPart(parts, NOTES_MASTER, (xml) => xml.replace(/(<p:spTree>[\s\S]*?<\/p:grpSpPr>)[\s\S]*?(<\/p:spTree>)/, "$1$2"));
  const theme = parts.get(SLIDE_THEME);
  if (theme === undefined || parts.has(NOTES_THEME) || !parts.has(NOTES_MASTER_RELS)) return;
  parts.set(NOTES_THEME, theme);
  editPart(parts, NOTES_MASTER_RELS, (xml) => xml.replace('Target="../theme/theme1.xml"', 'Target="../theme/theme2.xml"'));
  editPart(parts, CONTENT_TYPES, (xml) =>
    xml.replace("</Types>", `<Override PartName="/${NOTES_THEME}" ContentType="${THEME_TYPE}"/></Types>`),
  );
}

/**
 * A slide's solid background with the effect list PowerPoint adds on repair
 * (upstream #1442), and a text body in every shape, which PowerPoint adds to
 * a shape without text, such as a divider line (upstream #1441).
 */
function slide(xml: string, lang: string): string {
  return xml
    .replace(/<p:bgPr>((?:(?!<\/p:bgPr>)[\s\S])*?)<\/p:bgPr>/g, (whole, inner: string) =>
      inner.includes("<a:effectLst") ? whole : `<p:bgPr>${inner}<a:effectLst/></p:bgPr>`,
    )
    .replace(/<p:sp>((?:(?!<\/p:sp>)[\s\S])*?)<\/p:sp>/g, (whole, inner: string) =>
      inner.includes("<p:txBody>")
        ? whole
        : `<p:sp>${inner}<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang="${lang}"/></a:p></p:txBody></p:sp>`,
    );
}

// A paragraph's properties, with their contents; they hold no element of their own name.
const PARAGRAPH_PROPERTIES = /<a:pPr\b[^>]*?(?:\/>|>(?:(?!<\/a:pPr>)[\s\S])*<\/a:pPr>)/g;
// A run without text, and its properties.
const EMPTY_RUN = /<a:r>(?:<a:rPr\b[^>]*?(?:\/>|>(?:(?!<\/a:rPr>)[\s\S])*<\/a:rPr>))?<a:t><\/a:t><\/a:r>/g;

/**
 * Paragraphs in the form PowerPoint reads without repair. The library writes
 * a paragraph's properties again before each of its runs (upstream #1083)
 * where one, first, is all a paragraph may hold; the runs of one paragraph
 * are given the same paragraph options, so the first stands for them all.
 * A run without text before a line break is a blank line the library can
 * only write so; without it, two breaks in a row are that blank line.
 */
function paragraphs(xml: string): string {
  // Found by plain search: a pattern over the whole part, run in every
  // slide, took the web view's engine longer than writing the package.
  let mended = "";
  let at = 0;
  for (;;) {
    const start = xml.indexOf("<a:p>", at);
    const end = start < 0 ? -1 : xml.indexOf("</a:p>", start);
    if (end < 0) return mended + xml.slice(at);
    mended += xml.slice(at, start) + `<a:p>${paragraph(xml.slice(start + 5, end))}</a:p>`;
    at = end + 6;
  }
}

function paragraph(inner: string): string {
  // Most paragraphs hold one properties element and no empty run.
  if (inner.indexOf("<a:pPr", 1) < 0 && !inner.includes("<a:t></a:t>")) return inner;
  const unbroken = inner.replace(EMPTY_RUN, (run, at: number) => (inner.startsWith("<a:br", at + run.length) ? "" : run));
  const properties = unbroken.match(PARAGRAPH_PROPERTIES) ?? [];
  if (properties.length <= 1 && unbroken.startsWith(properties[0] ?? "")) return unbroken;
  return `${properties[0]}${unbroken.replace(PARAGRAPH_PROPERTIES, "")}`;
}

/** The presentation's lists in the schema's order: the library writes the notes master's after the slides'. */
function presentation(xml: string): string {
  const notesMasters = /<p:notesMasterIdLst>(?:(?!<\/p:notesMasterIdLst>)[\s\S])*<\/p:notesMasterIdLst>/.exec(xml)?.[0];
  if (notesMasters === undefined) return xml;
  return xml.replace(notesMasters, "").replace("</p:sldMasterIdLst>", `</p:sldMasterIdLst>${notesMasters}`);
}

/**
 * The notes pages' runs in the document's language: the library writes them
 * all as "en-US"; and the line breaks of a speaker note as break elements,
 * where the library writes the note whole into one run.
 */
function notesSlide(xml: string, lang: string): string {
  return xml
    .replace(/<a:rPr lang="en-US"/g, `<a:rPr lang="${lang}" altLang="en-US"`)
    .replace(/<a:endParaRPr lang="en-US"/g, `<a:endParaRPr lang="${lang}"`)
    .replace(/<a:r>(<a:rPr\b[^>]*\/>)<a:t>([^<]*)<\/a:t><\/a:r>/g, (whole, properties: string, text: string) => {
      const lines = textLines(text);
      return lines.length === 1 ? whole : lines.map((line) => `<a:r>${properties}<a:t>${line}</a:t></a:r>`).join("<a:br/>");
    });
}

/**
 * This application named as the maker and the document's language stated:
 * the library names PowerPoint with its version, which then reads the file
 * as its own, and has no place for a language.
 */
function properties(parts: EditedParts, props: DocumentProperties) {
  editPart(parts, "docProps/app.xml", (xml) =>
    xml
      .replace(/<Application>[^<]*<\/Application>/, `<Application>${xmlAttribute(props.application)}</Application>`)
      .replace(/\s*<AppVersion>[^<]*<\/AppVersion>/, ""),
  );
  addCoreLanguage(parts, xmlAttribute(props.language.tag));
}

/** The package as PowerPoint accepts it, with the document's properties. */
export function mendPptxPackage(written: PackageParts, props: DocumentProperties): PackageParts {
  const lang = xmlAttribute(props.language.tag);
  // Folder entries are no parts: PowerPoint repairs a package holding them (upstream #1449).
  const parts = editedParts(written);
  for (const path of parts.keys()) {
    if (/^ppt\/slides\/slide\d+\.xml$/.test(path)) editPart(parts, path, (xml) => slide(xml, lang));
    else if (/^ppt\/notesSlides\/notesSlide\d+\.xml$/.test(path)) editPart(parts, path, (xml) => notesSlide(xml, lang));
    if (/^ppt\/(slides|slideLayouts|slideMasters|notesSlides|notesMasters)\/[^/]+\.xml$/.test(path)) editPart(parts, path, paragraphs);
  }
  editPart(parts, "ppt/presentation.xml", presentation);
  notesMaster(parts);
  properties(parts, props);
  // An Override for one slide master per slide where only the first exists
  // (upstream #1444), Defaults for media kinds no part has (upstream #1449),
  // "image/jpg" (upstream #1462).
  mendContentTypes(parts);
  return packedParts(parts);
}
