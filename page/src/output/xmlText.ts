// Every text that goes into a Word or PowerPoint package passes through
// here: a single character XML cannot hold makes the whole part unreadable,
// and the reader then refuses the file.

// Characters XML 1.0 cannot hold: C0 controls but tab, line feed and carriage
// return; unpaired surrogates; U+FFFE and U+FFFF.
const NOT_IN_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** The text without the characters an XML document cannot hold. */
export function xmlSafeText(text: string): string {
  return text.replace(NOT_IN_XML, "");
}

const XML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&apos;" };

/** The text cleaned and escaped for an XML attribute value. */
export function xmlAttribute(text: string): string {
  return xmlSafeText(text).replace(/[&<>"']/g, (c) => XML_ESCAPES[c]);
}
