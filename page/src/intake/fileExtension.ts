/**
 * From the last "." of the whole path to its end, dot included, lower-cased;
 * "" without a dot. A dotted folder over an extensionless file therefore
 * yields folder text too, which no supported extension matches.
 */
export function fileExtension(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot).toLowerCase();
}
