/**
 * The canvas font of annotation text: the size in pixels, "px", a blank and
 * the family name as stored, unquoted. The renderer draws with it and the
 * caption layout measures with it, so a caption measured for placement is as
 * wide as the text later drawn.
 */
export function canvasFont(fontSize: number, fontFamily: string): string {
  return `${fontSize}px ${fontFamily}`;
}
